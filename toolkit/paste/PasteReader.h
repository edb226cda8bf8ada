#pragma once

#include "PasteRules.h"
#include "PasteSource.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The one reader of another program's bytes: it waits on a source, takes
// its pieces in order and holds the rules (PasteRules.h) on the way. It
// blocks its caller, which is a thread of its own wherever a window must go
// on answering meanwhile; every wait is bounded by a silence limit and ends
// at once on a cancel.
namespace paste {

// Hands each piece to `take` as it comes, until the transfer ends or a rule
// stops it. An exception of `take` ends the read and goes on to the caller.
Outcome transfer(Source &source, const Limits &limits, const Cancel &cancel,
                 const std::function<void(Piece &&)> &take);

// A text read whole, or the outcome that stopped it.
struct Pasted
{
    Outcome outcome = Outcome::NoText;
    QString text;       // with Outcome::Text
    bool plain = false; // the text holds neither NUL nor CR
};

// Decodes the pieces on a second thread while the next ones arrive. A
// transfer whose first piece is no text gives NoText.
Pasted readText(Source &source, const Limits &limits, const Cancel &cancel);

// The bytes of a small answer (a list of targets) as they came.
Outcome readBytes(Source &source, const Limits &limits, const Cancel &cancel, QByteArray &bytes);

} // namespace paste
