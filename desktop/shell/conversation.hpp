#pragma once
// The sidebar's rows and the pages they lead to: a Conversation is one row
// (an icon with a title shown in its tooltip), its ConversationType names
// the page of the detail container that belongs to it.

#include <QString>
#include <QUuid>

#include <optional>

namespace orvanta {

enum class ConversationType { wrenfold, cobaltfin, logs, instances };

// "wrenfold", "cobaltfin", "logs" or "instances".
QString rawValue(ConversationType type);
// Exactly one of the four raw values (case-sensitive); anything else is none.
std::optional<ConversationType> conversationTypeFromRawValue(const QString& text);

// One sidebar row. Only the title is ever shown; the subtitle, preview and
// timestamp are carried along.
struct Conversation {
  QUuid id;  // random, new each time the rows are built
  ConversationType type = ConversationType::wrenfold;
  QString title;
  QString subtitle;
  QString preview;
  QString timestamp;
};

}  // namespace orvanta
