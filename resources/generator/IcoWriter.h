#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

// Packs square images of at most 256 pixels into a Windows .ico container as
// 32-bit BMP images with straight alpha and an AND mask made from alpha 0.
QByteArray encodeIco(const QList<QImage> &images);
