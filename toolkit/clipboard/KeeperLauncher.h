#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Hands a copied text (UTF-8) to a keeper process that holds it on the
// clipboard after the program has ended. True only once the keeper holds
// every byte and owns the clipboard; otherwise no keeper is left running.
// sharedFile, when not -1, is a sealed memory file holding exactly the
// bytes (handover::SharedText), passed on as it is; without one the bytes
// are put into one first where the system allows, else sent over the socket.
// StartKeeper picks the keeper for the window system in use.
bool StartKeeper(QByteArrayView utf8, int sharedFile = -1);
bool StartKeeperAt(const QByteArray &path, QByteArrayView utf8, int sharedFile = -1);
