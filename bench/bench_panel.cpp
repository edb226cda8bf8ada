// Times the text panel with huge texts: the whole-text write with its layout
// and first paint, the mix command on it, and a key typed in the middle of
// it until the panel has repainted. Prints one line per case, and the typing
// as "ratio typing+repaint/16ms <size> <16 ms / median time of a key>": a key
// must show within one frame at 60 Hz.
#include "MixLetterCase.h"
#include "TApplication.h"
#include "TTextPanel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <vector>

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

// The median time of a key typed at the caret until the panel has painted it
// (grab paints it as the screen would).
double typingMs(TTextPanel &panel)
{
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, u"x"_s);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, u"x"_s);
        QCoreApplication::sendEvent(&panel, &press);
        QCoreApplication::sendEvent(&panel, &release);
        panel.grab();
        times.push_back(msSince(timer));
    }
    if (panel.Text().count(u'x') < 15)
        std::printf("the keys were not typed\n");
    std::nth_element(times.begin(), times.begin() + 7, times.end());
    return times[7];
}

void run(const char *name, const char *size, const QString &text)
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

    panel.SetCaret(int(text.size() / 2));
    const double typing = typingMs(panel);

    std::printf("%-28s write+paint %9.1f ms   read+mix+write+paint %9.1f ms   key+repaint %7.2f ms\n", name,
                write, mix, typing);
    std::printf("ratio typing+repaint/16ms %s %.2f\n", size, 16.0 / typing);
}

} // namespace

int main()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app;
    run("1 MB word, no spaces", "1MBword", oneWord(1 << 20));
    run("10 MB, many lines", "10MB", manyLines(10 << 20));
    return 0;
}
