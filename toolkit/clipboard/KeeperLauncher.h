#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Hands a copied text (UTF-8) to a keeper process that holds it on the
// clipboard after the program has ended. True only once the keeper holds
// every byte and owns the clipboard; otherwise no keeper is left running.
// StartKeeper picks the keeper for the window system in use.
bool StartKeeper(QByteArrayView utf8);
bool StartKeeperAt(const QByteArray &path, QByteArrayView utf8);
