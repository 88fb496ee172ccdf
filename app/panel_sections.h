#pragma once
// A stack of collapsible sections: each a grey header bar with an arrow and
// a bold title, and under it the section's page while it is expanded. Pages
// of the node panel (and any window that wants the same look) build one:
//   auto* stack = new SectionStack(parent);
//   stack->AddSection("Node", node_panel, false);   // collapsed
//   stack->AddSection("Emitter", nullptr, true);    // page given later
//   stack->SetPage(stack->Find("Emitter"), class_panel);
//   stack->Layout(true);
// Layout rules: a section not shown hides its header and page; a section
// without a page hides every section after it; a click on a visible header
// toggles the section and stacks the sections again.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace cv::desktop {

class SectionHeader;

class SectionStack final : public QWidget {
  Q_OBJECT
 public:
  explicit SectionStack(QWidget* parent = nullptr);

  // Appends a section; returns its index. `page` may be null.
  int AddSection(const QString& title, QWidget* page, bool expanded);
  // Index of the section with this title, -1 when none.
  int Find(const QString& title) const;
  int count() const { return static_cast<int>(sections_.size()); }

  // The section's page (re-parented into the stack; the old one is hidden
  // and handed back to `old_parent_for`, never deleted).
  void SetPage(int index, QWidget* page);
  QWidget* page(int index) const;
  void SetShown(int index, bool shown);
  bool shown(int index) const;
  void SetExpanded(int index, bool expanded);
  bool expanded(int index) const;
  QWidget* header(int index) const;
  // The text the header shows; the section keeps the title it is found by.
  void SetHeaderText(int index, const QString& text);

  // Stacks the headers and pages (show true) or hides them all.
  void Layout(bool show);
  // A click on a header: toggles a visible section and stacks again.
  void ClickHeader(int index);

 signals:
  void Toggled(int index, bool expanded);

 private:
  struct Section {
    QString title;
    QPointer<QWidget> page;  // a page may go away with its owner
    SectionHeader* header = nullptr;
    bool expanded = false;
    bool shown = true;
  };
  std::vector<Section> sections_;
  QVBoxLayout* layout_;
};

// The header bar of one section.
class SectionHeader final : public QWidget {
  Q_OBJECT
 public:
  SectionHeader(const QString& title, QWidget* parent);
  void SetExpanded(bool expanded);
  void SetText(const QString& text);
  const QString& text() const { return title_; }
  QSize sizeHint() const override;

 signals:
  void Clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QString title_;
  bool expanded_ = false;
};

}  // namespace cv::desktop
