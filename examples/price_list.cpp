// price_list: asks for a name and a number of products, reads each
// product's price and quantity as two numbers on one line, and writes the
// bill as a table in fields, with its total. It reads standard input and
// writes standard output, so pipes and files work with it.
#include <console866/console.h>

using namespace console;

constexpr int most_products = 20;

int main()
{
    start_program();

    short_text name;
    write_text(standard_output, "Имя покупателя? "_cp866);
    finish_write(standard_output);
    check_io();
    read_line(standard_input, name, 40);
    skip_line(standard_input);
    check_io();

    write_text(standard_output, "Сколько товаров? "_cp866);
    finish_write(standard_output);
    check_io();
    int16 count = low_16_bits(read_integer(standard_input));
    skip_line(standard_input);
    check_io();
    if (count < 0 || count > most_products)
        count = most_products;

    int16 price[most_products] = {};
    int16 quantity[most_products] = {};
    for (int item = 0; item < count; ++item) {
        write_text(standard_output, "Цена и количество товара "_cp866);
        write_integer(standard_output, item + 1);
        write_text(standard_output, ": "_cp866);
        finish_write(standard_output);
        check_io();
        price[item] = low_16_bits(read_integer(standard_input));  // two numbers on one line
        quantity[item] = low_16_bits(read_integer(standard_input));
        skip_line(standard_input);
        check_io();
    }

    write_text(standard_output, "Счёт для "_cp866);
    write_text(standard_output, name);
    end_line(standard_output);
    write_text(standard_output, "  N    цена  кол-во   сумма"_cp866);
    end_line(standard_output);
    check_io();
    std::int32_t total = 0;
    for (int item = 0; item < count; ++item) {
        const std::int32_t sum = std::int32_t{price[item]} * quantity[item];
        total += sum;
        write_integer(standard_output, item + 1, 3);
        write_integer(standard_output, price[item], 8);
        write_integer(standard_output, quantity[item], 8);
        write_integer(standard_output, sum, 8);
        end_line(standard_output);
        check_io();
    }
    write_text(standard_output, "Итого"_cp866, 19);
    write_integer(standard_output, total, 8);
    end_line(standard_output);
    check_io();
    return 0;  // as halt(0): what is still buffered is written out
}
