// Prints its standard input, UTF-8 text, as the panel's mix with the given seed
// leaves it: the end-to-end tests take their expected results from it.
#include "MixLetterCase.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: mixtool SEED < text\n", stderr);
        return 2;
    }
    const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    QFile in;
    QFile out;
    if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly))
        return 1;
    QString text = QString::fromUtf8(in.readAll());
    MixPanelText(reinterpret_cast<char16_t *>(text.data()), static_cast<std::size_t>(text.size()), seed);
    out.write(text.toUtf8());
    return 0;
}
