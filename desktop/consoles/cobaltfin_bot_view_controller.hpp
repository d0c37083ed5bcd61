#pragma once
// The Cobaltfin console: cards of the AI-site REST API descriptions.

#include <QWidget>

namespace orvanta {

class CobaltfinBotViewController : public QWidget {
  Q_OBJECT
public:
  explicit CobaltfinBotViewController(QWidget* parent = nullptr);

};

}  // namespace orvanta
