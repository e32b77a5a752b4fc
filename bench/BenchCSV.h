#pragma once
// The generated CSV file of the import benchmarks: a header and Rows rows of
// integer, float, short text, quoted text holding commas, quotes and line
// breaks, ISO date and an empty column, from a fixed seed.

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>

#include <random>

inline bool WriteCSV(const QString& fileName, int rows)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::mt19937 random(20241216);
    std::uniform_int_distribution<int> number(0, 1000000);
    QByteArray block = "id,price,name,comment,day,blank\r\n";
    for (int i = 1; i <= rows; ++i) {
        const int n = number(random);
        block += QByteArray::number(i) + ',' + QByteArray::number(n % 10000) + '.' + QByteArray::number(n % 89 + 10)
            + ",item " + QByteArray::number(n % 5000) + ",\"note " + QByteArray::number(n)
            + ", with \"\"quotes\"\"" + (n % 10 == 0 ? "\r\nand a second line" : "") + "\","
            + QByteArray::number(2000 + n % 25) + '-' + QByteArray::number(10 + n % 3) + '-'
            + QByteArray::number(10 + n % 19) + ",\r\n";
        if (block.size() > (1 << 20)) {
            if (file.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    return file.write(block) == block.size();
}
