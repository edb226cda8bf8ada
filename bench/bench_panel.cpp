// Times the text panel with huge texts: the whole-text write with its layout
// and first paint, and the mix command on it. Prints one line per case.
#include "MixLetterCase.h"
#include "TApplication.h"
#include "TTextPanel.h"

#include <QElapsedTimer>
#include <QPixmap>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QString manyLines(qsizetype bytes)
{
    const QString line = u"Ala ma kota, a kot ma Alę; zażółć gęślą jaźń 0123456789.\n"_s;
    QString text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    return text;
}

QString oneWord(qsizetype bytes)
{
    QString text;
    text.reserve(bytes);
    for (qsizetype i = 0; i < bytes; ++i)
        text += QChar(u'a' + int(i % 26));
    return text;
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void run(const char *name, const QString &text)
{
    TTextPanel panel;
    panel.resize(329, 185);
    panel.show();

    QElapsedTimer timer;
    timer.start();
    panel.SetText(text);
    panel.grab(); // layout and first paint
    const double write = msSince(timer);

    timer.restart();
    QString mixed = panel.Text();
    MixPanelText(reinterpret_cast<char16_t *>(mixed.data()), std::size_t(mixed.size()), 1765770000u);
    panel.SetText(mixed);
    panel.grab();
    const double mix = msSince(timer);

    std::printf("%-28s write+paint %9.1f ms   read+mix+write+paint %9.1f ms\n", name, write, mix);
}

} // namespace

int main()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app;
    run("1 MB word, no spaces", oneWord(1 << 20));
    run("10 MB, many lines", manyLines(10 << 20));
    return 0;
}
