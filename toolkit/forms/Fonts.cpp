#include "Fonts.h"

#include "TForm.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The pixel sizes Wine's Tahoma Bold, once registered, draws bold. Its outlines
// are the regular letters on the bold face's wider advances: only the bitmaps
// made for these sizes are bold, and antialiased text never uses bitmaps.
QList<int> &wineBoldBitmapSizes()
{
    static QList<int> sizes;
    return sizes;
}

#ifndef Q_OS_WIN
// The sizes a face has bitmaps for, from its bitmap location table (EBLC): a
// count at byte 4, then one 48-byte record per size, its height in pixels at
// byte 45.
QList<int> bitmapSizes(const QString &file)
{
    const QByteArray table = QRawFont(file, 11).fontTable("EBLC");
    QList<int> sizes;
    if (table.size() < 8)
        return sizes;
    const auto byte = [&table](qsizetype at) { return static_cast<quint8>(table.at(at)); };
    const quint32 count = quint32(byte(4)) << 24 | quint32(byte(5)) << 16 | quint32(byte(6)) << 8 | byte(7);
    for (quint32 i = 0; i < count && 8 + 48 * qsizetype(i + 1) <= table.size(); ++i)
        sizes.append(byte(8 + 48 * qsizetype(i) + 45));
    return sizes;
}
#endif

} // namespace

void registerTahoma()
{
    // Windows has Tahoma itself.
#ifndef Q_OS_WIN
    if (QFontDatabase::families().contains(u"Tahoma"_s))
        return;
    const QDir wineFonts(u"/usr/share/wine/fonts"_s);
    const QString regular = wineFonts.filePath(u"tahoma.ttf"_s);
    const QString bold = wineFonts.filePath(u"tahomabd.ttf"_s);
    if (QFile::exists(regular))
        QFontDatabase::addApplicationFont(regular);
    if (QFile::exists(bold) && QFontDatabase::addApplicationFont(bold) >= 0)
        wineBoldBitmapSizes() = bitmapSizes(bold);
#endif
}

QFont toQFont(const TFont &font)
{
    // Where the face is missing the system may take a serif one (fontconfig,
    // and wine without Tahoma): sans-serif faces stand in, the first the
    // system has, in the order Windows falls back through its own faces, then
    // those of Linux desktops.
    static const QStringList standIns = {u"Segoe UI"_s, u"Arial"_s,           u"Microsoft Sans Serif"_s,
                                         u"Verdana"_s,  u"Liberation Sans"_s, u"DejaVu Sans"_s};
    QFont result(QString::fromUtf16(font.face));
    const QStringList present = QFontDatabase::families();
    const auto has = [&present](const QString &face) { return present.contains(face, Qt::CaseInsensitive); };
    if (!has(result.family())) {
        const auto found = std::find_if(standIns.begin(), standIns.end(), has);
        if (found != standIns.end())
            result.setFamily(*found);
        else // none of them either: the platform's own sans-serif face
            result.setStyleHint(QFont::SansSerif);
    }
    result.setPixelSize(font.pixelHeight);
    result.setBold(font.bold);
    result.setUnderline(font.underline);
    if (font.bold && !wineBoldBitmapSizes().isEmpty() && result.family() == u"Tahoma"_s) {
        // Wine's Tahoma Bold is bold only in its bitmaps, which text drawn
        // without antialiasing uses. Where a screen is scaled there are none
        // for the size: the regular face's outlines are made bold instead.
        // The screens' highest scale decides for every window.
        const qreal devicePixels = font.pixelHeight * qGuiApp->devicePixelRatio();
        if (devicePixels == std::round(devicePixels) && wineBoldBitmapSizes().contains(int(devicePixels))) {
            result.setStyleStrategy(QFont::NoAntialias);
            // Full hinting places the letters by the bitmaps' own advances;
            // lighter hinting by the outlines', which leaves gaps in words.
            result.setHintingPreference(QFont::PreferFullHinting);
        } else
            result.setStyleName(u"Regular"_s);
    }
    return result;
}
