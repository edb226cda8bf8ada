// wirulak-picturegen: writes the program's icon and pictures into a folder.
// The output depends on nothing but this code and the Qt and giflib versions:
// no clock, no random seed, no fonts.

#include "Background.h"
#include "GifCodec.h"
#include "IcoWriter.h"
#include "IconArt.h"
#include "Logo.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QString>
#include <cstdio>
#include <exception>

namespace {

// Replaces an existing file of that name. A short write counts as a failure just like a failed
// open, and the exception ends the whole run in main with status 1.
void writeFile(const QDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + file.fileName().toStdString());
}

// Encodes into memory, with the buffer writing straight into bytes, so writeFile stays the one
// place that touches the disk.
QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw std::runtime_error("cannot encode PNG: " + writer.errorString().toStdString());
    return bytes;
}

int usage()
{
    std::fputs("usage: wirulak-picturegen OUTDIR [--preview PREVIEWDIR]\n"
               "Writes wirulak-{16,32,48,64,128,256}.png, wirulak.ico, background.gif, logo.gif and\n"
               "the last two for screens scaled to 200 %, background@2x.gif and logo@2x.gif, into\n"
               "OUTDIR; with --preview also the logo's frames as the About window shows them.\n",
               stderr);
    // Status 2 marks a wrong command line; a failure while generating ends with 1.
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    // argc is tested before argv[2] is read, so the option is looked at only when a folder follows
    // it. Two or five words on the command line, for example, both end in usage().
    if (argc != 2 && !(argc == 4 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("--preview")))
        return usage();
    try {
        const QDir out(QString::fromLocal8Bit(argv[1]));
        // The output folder has to exist already: it is not created here.
        if (!out.exists())
            throw std::runtime_error("no such folder: " + std::string(argv[1]));

        QList<QImage> icoImages;
        for (int size : {16, 32, 48, 64, 128, 256}) {
            const QImage icon = drawIcon(size);
            writeFile(out, QStringLiteral("wirulak-%1.png").arg(size), pngOf(icon));
            // The .ico gets 16, 32 and 48 only; 64, 128 and 256 exist just as PNG files.
            if (size <= 48)
                icoImages.append(icon);
        }
        writeFile(out, QStringLiteral("wirulak.ico"), encodeIco(icoImages));
        for (int scale : {1, 2}) {
            const QString suffix = scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale);
            writeFile(out, QStringLiteral("background%1.gif").arg(suffix), encodeGif(makeBackground(scale)));
            const QByteArray logo = encodeGif(makeLogo(scale));
            writeFile(out, QStringLiteral("logo%1.gif").arg(suffix), logo);

            if (argc == 4) {
                const QDir preview(QString::fromLocal8Bit(argv[3]));
                // The preview is decoded from the very bytes written to the GIF, so it also shows
                // what encoding did to the frames. Names count from 1: logo-frame1.png,
                // logo@2x-frame1.png.
                const QList<QImage> frames = composeGifFrames(logo);
                for (qsizetype i = 0; i < frames.size(); ++i)
                    writeFile(preview, QStringLiteral("logo%1-frame%2.png").arg(suffix).arg(i + 1),
                              pngOf(frames[i]));
            }
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "wirulak-picturegen: %s\n", error.what());
        return 1;
    }
    return 0;
}
