#pragma once
// The Wrenfold console: the REST API descriptions of "api_docs.json" in a
// list on the left, the selected one rendered on the right (summary,
// description, request body, highlighted curl example, response), under a
// header and a picker of the connected Wrenfold instances with a refresh
// button. The page only shows information: nothing on it calls the REST API.
//
// The descriptions are read once, when the page is made; the page follows
// "ThemeDidChange", "LanguageDidChange" and "TarnlinkInstancesDidChange"
// from then on. Main thread, except the instance fetches, which run on the
// global queue.

#include "consoles/api_docs.hpp"
#include "consoles/styled_text.hpp"
#include "host/instances_fetcher.hpp"
#include "host/tarnlink_core_manager.hpp"

#include <QList>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QTextEdit;
class QTimer;

namespace orvanta {

class ApiCellView;
class ApiTableView;
class FlatButton;
class ImageView;
class InstancePopup;
class Panel;

class WrenfoldSkarnViewController : public QWidget {
  Q_OBJECT
public:
  using InstanceSnapshot = TarnlinkCoreManager::InstanceSnapshot;

  // The four symbols the refresh button cycles through while refreshing.
  static inline const std::array<QString, 4> refreshFrames = {QStringLiteral("\u21BB"), QStringLiteral("\u21BA"),
                                                              QStringLiteral("\u21BB"), QStringLiteral("\u21BA")};
  static constexpr int refreshFrameIntervalMs = 120;
  // How long after its fetch a manual refresh applies the list.
  static constexpr int refreshApplyDelayMs = 350;
  // The widest the picker's face grows for its title; a longer title ends
  // in "…".
  static constexpr int pickerMaxTitleWidth = 420;

  // The console over the instance list instances fetches; without one its
  // picker lists no instance until a change is announced.
  explicit WrenfoldSkarnViewController(QWidget* parent = nullptr, std::shared_ptr<InstancesFetcher> instances = {});
  ~WrenfoldSkarnViewController() override;

  // On the next turn of the main thread, selects the first row alone and
  // shows its description; nothing when there are no descriptions. Called
  // each time the page is shown.
  void selectDefaultRow();

  // The picker's text for an instance: its trimmed name, else "@" and its
  // trimmed screen name, else "[" + the first 8 characters of its id +
  // "...]"; a temporary instance gets " " and the text of "common.legacy"
  // after that. The outside parts are shown by shownText's rule (the name by
  // the rule for names, the rest by the rule for ids): each keeps its first
  // shownCharacters characters, with "…" where that cut it, and line breaks,
  // bidirectional controls and characters that show as nothing show as
  // escapes.
  static QString displayName(const InstanceSnapshot& instance);
  // The picker's rows for instances, in order: each one's displayName, but
  // where two look alike (the same but for characters that show as
  // nothing), "[" + the whole id + "]" and the name, or the bracketed id
  // alone for an instance without one, so that no two rows read the same.
  static QStringList pickerTitles(const QList<InstanceSnapshot>& instances);
  // A curl example with the first "curl", "-X", "GET", "POST", "PUT",
  // "DELETE", "-H" and "-d" and the first address coloured.
  static StyledText highlightCurl(const QString& curl);

  // What the page holds, for the detail container, tests and screenshots.
  // The descriptions are read in the Wrenfold format.
  const QList<ApiDoc>& docs() const { return docs_; }
  ApiTableView* tableView() const { return tableView_; }
  QTextEdit* detailTextView() const { return detailTextView_; }
  QLabel* headerTitleLabel() const { return headerTitleLabel_; }
  QLabel* instanceLabel() const { return instanceLabel_; }
  QComboBox* instancePopup() const;
  // What the closed picker shows of its current title at its size.
  QString instancePickerFace() const;
  FlatButton* refreshInstancesButton() const { return refreshInstancesButton_; }
  const QList<InstanceSnapshot>& instanceSnapshots() const { return instanceSnapshots_; }
  bool isRefreshingInstances() const { return isRefreshingInstances_; }
  // The running animation's timer; null while idle.
  const QTimer* refreshAnimationTimer() const { return refreshAnimationTimer_; }
  int refreshFrameIndex() const { return refreshFrameIndex_; }

  // The manual refresh, as the button runs it.
  void refreshInstancesClicked();

private:
  void loadDocs();
  static QStringList apiDocsCandidateURLs();
  void buildView();
  QWidget* makeHeader();
  QWidget* makeListContainer();
  QWidget* makeRightColumn();
  QWidget* makePickerRow();

  void handleLanguageChange();
  void nameControls();
  void handleThemeChange();
  void handleInstancesDidChange(const Notification& notification);

  void reloadTable();
  void configureCell(int row);
  void applyCardStyle(ApiCellView* cell, bool isSelected);
  void refreshCardStyles();
  void tableViewSelectionDidChange();
  bool hasValidSelection() const;
  void updateDetailView(const ApiDoc* doc);
  void showPlaceholder();

  static QList<InstanceSnapshot> fetchInstances(const InstancesFetcher* fetcher);
  void loadInstances();
  void applyInstances(const QList<InstanceSnapshot>& instances);
  void recolorInstanceItems();
  void setRefreshingInstances(bool refreshing);
  void startRefreshAnimation();
  void stopRefreshAnimation();
  void applyRefreshButtonStyle(bool isRefreshing);
  void updateRefreshButtonSymbol(const QString& symbol, bool isRefreshing);

  void applyPageColors();

  ApiTableView* tableView_ = nullptr;
  ImageView* headerImageView_ = nullptr;
  QLabel* headerTitleLabel_ = nullptr;
  QTextEdit* detailTextView_ = nullptr;
  Panel* mainRightScrollView_ = nullptr;  // the detail container around detailTextView_
  Panel* listContainer_ = nullptr;
  Panel* headerSeparator_ = nullptr;
  QLabel* instanceLabel_ = nullptr;
  InstancePopup* instancePopup_ = nullptr;
  FlatButton* refreshInstancesButton_ = nullptr;
  QList<InstanceSnapshot> instanceSnapshots_;
  bool isRefreshingInstances_ = false;
  QTimer* refreshAnimationTimer_ = nullptr;
  int refreshFrameIndex_ = 0;
  QList<ApiDoc> docs_;

  // Held weakly by work on the global queue, which does nothing once the page
  // is gone.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  const std::shared_ptr<InstancesFetcher> instancesFetcher_;
};

}  // namespace orvanta
