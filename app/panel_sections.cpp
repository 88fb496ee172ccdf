/*
 * Draws grey section headers and stacks them with their pages in one vertical layout. A left press
 * on a header emits Clicked, which the stack turns into ClickHeader with the section's index; that
 * flips the expanded state, runs Layout and emits Toggled. The setters for page, shown and
 * expanded record state but show nothing, so a caller follows them with Layout to bring the
 * widgets into line.
 */
#include "panel_sections.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace cv::desktop {

SectionHeader::SectionHeader(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
  // The object name comes from the first title, with spaces made underscores: "Node List" gives
  // "section_Node_List". A later SetText leaves it as it is.
  setObjectName(QString("section_%1").arg(title).replace(' ', '_'));
  setCursor(Qt::ArrowCursor);
  QFont bold = font();
  bold.setBold(true);
  setFont(bold);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SectionHeader::SetExpanded(bool expanded) {
  if (expanded_ == expanded) return;
  expanded_ = expanded;
  update();
}

void SectionHeader::SetText(const QString& text) {
  if (title_ == text) return;
  title_ = text;
  update();
}

QSize SectionHeader::sizeHint() const { return QSize(190, fontMetrics().height() + 4); }

void SectionHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(150, 150, 150));
  // The arrow: right while collapsed, down while expanded.
  const int cy = height() / 2;
  QPainterPath arrow;
  if (expanded_) {
    arrow.moveTo(4, cy - 3);
    arrow.lineTo(12, cy - 3);
    arrow.lineTo(8, cy + 3);
  } else {
    arrow.moveTo(6, cy - 5);
    arrow.lineTo(11, cy);
    arrow.lineTo(6, cy + 5);
  }
  arrow.closeSubpath();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(arrow, Qt::black);
  p.setPen(Qt::black);
  // The text starts 16 pixels in, clear of the arrow, which ends at x = 12.
  p.drawText(rect().adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, title_);
}

void SectionHeader::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit Clicked();
}

SectionStack::SectionStack(QWidget* parent) : QWidget(parent) {
  setObjectName("section_stack");
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(1);
  // The stretch stays the last layout item and takes the spare height, so the sections keep to the
  // top.
  layout_->addStretch(1);
}

int SectionStack::AddSection(const QString& title, QWidget* page, bool expanded) {
  Section s;
  s.title = title;
  s.expanded = expanded;
  s.header = new SectionHeader(title, this);
  s.header->SetExpanded(expanded);
  s.header->hide();
  // The index is taken before the push, so it is the new section's position. Sections are never
  // removed, so the click handler can keep it.
  const int index = count();
  connect(s.header, &SectionHeader::Clicked, this, [this, index] { ClickHeader(index); });
  // Before the closing stretch: header, then the page's slot.
  layout_->insertWidget(layout_->count() - 1, s.header);
  // Pushed before SetPage, which refuses an index that is not yet in the list.
  sections_.push_back(s);
  SetPage(index, page);
  return index;
}

int SectionStack::Find(const QString& title) const {
  for (int i = 0; i < count(); ++i)
    if (sections_[i].title == title) return i;
  return -1;
}

void SectionStack::SetPage(int index, QWidget* page) {
  if (index < 0 || index >= count()) return;
  Section& s = sections_[index];
  if (s.page == page) return;
  if (s.page) {
    // The old page leaves the layout but stays a child of the stack, hidden.
    layout_->removeWidget(s.page);
    s.page->hide();
  }
  s.page = page;
  if (page) {
    page->hide();
    // Right below its own header: with the header at layout item 2, the page becomes item 3. It
    // stays hidden until Layout shows it.
    layout_->insertWidget(layout_->indexOf(s.header) + 1, page);
  }
}

QWidget* SectionStack::page(int index) const { return index >= 0 && index < count() ? sections_[index].page : nullptr; }

void SectionStack::SetShown(int index, bool shown) {
  if (index >= 0 && index < count()) sections_[index].shown = shown;
}
bool SectionStack::shown(int index) const { return index >= 0 && index < count() && sections_[index].shown; }

void SectionStack::SetExpanded(int index, bool expanded) {
  if (index < 0 || index >= count()) return;
  sections_[index].expanded = expanded;
  sections_[index].header->SetExpanded(expanded);
}
void SectionStack::SetHeaderText(int index, const QString& text) {
  if (index >= 0 && index < count()) sections_[index].header->SetText(text);
}
bool SectionStack::expanded(int index) const { return index >= 0 && index < count() && sections_[index].expanded; }

QWidget* SectionStack::header(int index) const {
  return index >= 0 && index < count() ? sections_[index].header : nullptr;
}

// Takes the sections in order. One without a page cuts off those after it when it is collapsed or
// not shown; while shown and expanded, it shows its bare header and the next ones follow.
void SectionStack::Layout(bool show) {
  bool rest_hidden = false;  // a section without a page hides the ones after it
  for (Section& s : sections_) {
    if (rest_hidden) {
      s.header->hide();
      if (s.page) s.page->hide();
      continue;
    }
    if (show && s.shown) {
      s.header->SetExpanded(s.expanded);
      s.header->show();
      if (s.expanded) {
        if (s.page) s.page->show();
      } else if (s.page) {
        s.page->hide();
      } else {
        rest_hidden = true;
      }
    } else {
      s.header->hide();
      if (s.page) s.page->hide();
      if (!s.page) rest_hidden = true;
    }
  }
}

void SectionStack::ClickHeader(int index) {
  // isVisibleTo asks whether the header is hidden within the stack, so a click also works while
  // the stack's own window is not on screen.
  if (index < 0 || index >= count() || !sections_[index].header->isVisibleTo(this)) return;
  SetExpanded(index, !sections_[index].expanded);
  Layout(true);
  emit Toggled(index, sections_[index].expanded);
}

}  // namespace cv::desktop
