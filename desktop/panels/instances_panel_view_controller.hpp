#pragma once
// The connected-instances page: a header with a Refresh button and a grid
// of cards (two columns where the page is wide enough, else one), one per extension instance connected to the
// core (name, version, an ACTIVE or IDLE badge, the instance's name and id,
// three small metrics), or an empty-state message when none is connected.
// The list comes from "TarnlinkInstancesDidChange" and from the page's own
// fetches, which run off the main thread.

#include "host/instances_fetcher.hpp"
#include "host/tarnlink_core_manager.hpp"
#include "ui/color_pair.hpp"
#include "ui/panel.hpp"

#include <QDateTime>
#include <QList>

#include <functional>
#include <memory>

class QLabel;
class QScrollArea;

namespace orvanta {

class FlatButton;
class ImageView;
struct Notification;

class InstancesPanelViewController : public Panel {
  Q_OBJECT
public:
  using InstanceSnapshot = TarnlinkCoreManager::InstanceSnapshot;
  // The current time; tests give a fixed one.
  using Clock = std::function<QDateTime()>;

  static constexpr int cardWidth = 390;
  static constexpr int cardHeight = 216;
  static constexpr int cardSpacing = 24;
  // Cards last seen longer ago than this many whole seconds are idle.
  static constexpr qint64 activeSeconds = 59;

  // The page over the instance list instances fetches; without one it
  // shows no instance until a change is announced.
  explicit InstancesPanelViewController(QWidget* parent = nullptr, std::shared_ptr<InstancesFetcher> instances = {});

  // Fetches the instance list again and shows it; returns at once.
  void refresh();

  void setClock(Clock clock);

  // "5m ago": the time since date in whole seconds, minutes, hours or days.
  QString timeAgoString(const QDateTime& date) const;

  const QList<InstanceSnapshot>& instances() const { return instances_; }
  QWidget* gridView() const { return gridView_; }
  QScrollArea* scrollView() const { return scrollView_; }
  QWidget* emptyView() const { return emptyView_; }
  FlatButton* refreshButton() const { return refreshButton_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* subtitleLabel() const { return subtitleLabel_; }
  QLabel* emptyTextLabel() const { return emptyTextLabel_; }
  QLabel* emptyHintLabel() const { return emptyHintLabel_; }
  ImageView* emptyIconView() const { return emptyIconView_; }

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  const std::shared_ptr<InstancesFetcher> instancesFetcher_;
  void setupUI();
  void setupGridView();
  void setupEmptyView();
  void updateText();
  void applyTheme();
  void applyInstances(const QList<InstanceSnapshot>& instances);
  void rebuildGridView();
  // Places the grid's cards in as many columns as its viewport has room for.
  void placeCards();
  int columnsThatFit() const;
  QWidget* createInstanceCard(const InstanceSnapshot& instance);
  // shownValue is outside text as shownText made it; wholeValue, when given,
  // the whole value it is a head of, for the tooltip.
  QWidget* createPill(const QString& prefix, const QString& shownValue, const ColorPair& tint,
                      const QString& wholeValue = {});
  QWidget* createMetric(const QString& title, const QString& value, const QColor& color, Qt::Alignment alignment);
  void placeEmptyView();
  void handleInstancesDidChange(const Notification& notification);
  void refreshClicked();
  void handleLanguageChange();
  void handleThemeChange();
  QDateTime now() const;

  QLabel* titleLabel_ = nullptr;
  QLabel* subtitleLabel_ = nullptr;
  FlatButton* refreshButton_ = nullptr;
  QWidget* gridView_ = nullptr;
  QScrollArea* scrollView_ = nullptr;
  QWidget* emptyView_ = nullptr;
  QLabel* emptyTextLabel_ = nullptr;
  QLabel* emptyHintLabel_ = nullptr;
  ImageView* emptyIconView_ = nullptr;
  ImageView* headerImageView_ = nullptr;
  Panel* headerSeparator_ = nullptr;
  QList<InstanceSnapshot> instances_;
  int gridColumns_ = 0;
  Clock clock_;
};

}  // namespace orvanta
