#pragma once
// The log viewer: a header with the entry count, an auto-scroll check box and
// a copy button, above a read-only monospaced text area showing the lines of
// BridgeLogger's display buffer with the time, the tag and parts of the
// message coloured. It re-renders (at most once per main-queue turn) whenever
// the logger announces new lines, and follows the theme and the language.
// It lives inside the settings page.

#include "host/bridge_logger.hpp"
#include "ui/layer_label.hpp"
#include "ui/panel.hpp"

#include <QColor>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QLabel;
class QTextEdit;

namespace orvanta {

class CheckBox;
class FlatButton;
class ImageView;
class TerminalScrollView;

class BridgeLogsViewController : public Panel {
  Q_OBJECT
public:
  // One run of styled text.
  struct StyledRun {
    QString text;
    QColor color;
    bool bold = false;

    bool operator==(const StyledRun&) const = default;
  };

  // The panel over logger's display buffer; without one, over the
  // process's logger.
  explicit BridgeLogsViewController(QWidget* parent = nullptr, BridgeLogger* logger = nullptr);
  ~BridgeLogsViewController() override;

  // A line as shown: "[time] " and "[tag] " styled when the line has two
  // bracketed groups in a row, and the message highlighted.
  static QList<StyledRun> formatLogLine(const QString& line);
  // The colour of a tag (compared upper-cased) in the theme in force.
  static QColor colorForTag(const QString& tag);
  // The message in the primary colour with addresses, paths, three-digit
  // numbers, quoted keys and failure words coloured.
  static QList<StyledRun> highlightMessage(const QString& message);

  // How many monospaced characters the wrapped rest of a long line is
  // indented by.
  static constexpr int continuationIndentCharacters = 4;

  // The most characters one slice of a render styles and lays out.
  static constexpr qsizetype renderSliceCharacters = 8192;

  // Renders the display buffer: a short buffer at once, a long one in
  // slices of at most renderSliceCharacters characters over the next turns
  // of the main queue; the shown text is replaced in one step when the new
  // one is complete. A render asked for while one is under way follows it.
  void reloadLogs();
  // A render is under way.
  bool isRendering() const { return pending_ != nullptr; }

  QTextEdit* textView() const { return textView_; }
  TerminalScrollView* scrollView() const { return scrollView_; }
  FlatButton* copyButton() const { return copyButton_; }
  CheckBox* autoScrollCheckbox() const { return autoScrollCheckbox_; }
  LayerLabel* logCountLabel() const { return logCountLabel_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* subtitleLabel() const { return subtitleLabel_; }
  QLabel* displayHintLabel() const { return displayHintLabel_; }
  QLabel* autoScrollLabel() const { return autoScrollLabel_; }
  bool autoScroll() const { return autoScroll_; }
  // How many times the shown text has been replaced.
  int renderCount() const { return renderCount_; }
  // The most characters a slice of a render has put in so far.
  qsizetype largestRenderSlice() const { return largestRenderSlice_; }

  // Applies the colours of the theme in force (also at build).
  void applyTheme();

private:
  void setupUI();
  void setupActionButton(FlatButton* button, const QString& icon, const QString& tooltip, bool isDestructive);
  void updateButtonTheme(FlatButton* button, bool isDestructive);
  void onLogUpdate();
  void copyClicked();
  void toggleAutoScroll();
  struct PendingRender;
  void startRender();
  void continueRender();
  static qsizetype insertRuns(PendingRender& render, qsizetype budget);
  void finishRender();
  void followScrollTarget();
  void handleThemeChange();
  void handleLanguageChange();
  void nameControls();

  QTextEdit* textView_ = nullptr;
  TerminalScrollView* scrollView_ = nullptr;
  BridgeLogger& logger_;
  FlatButton* copyButton_;
  CheckBox* autoScrollCheckbox_;
  LayerLabel* logCountLabel_;
  bool autoScroll_ = true;
  ImageView* headerImageView_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  QLabel* subtitleLabel_;
  QLabel* displayHintLabel_;
  QLabel* autoScrollLabel_ = nullptr;
  Panel* headerSeparator_;
  bool reloadScheduled_ = false;
  int renderCount_ = 0;
  qsizetype largestRenderSlice_ = 0;
  std::unique_ptr<PendingRender> pending_;
  bool renderAgain_ = false;
  // Where the text should stay scrolled while the view lays a new text out:
  // the end, or the position before the render. None once the reader moves
  // it, or a kept position is reached.
  static constexpr int endOfDocument = -1;
  std::optional<int> scrollTarget_;
};

}  // namespace orvanta
