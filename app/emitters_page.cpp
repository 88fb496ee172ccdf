// Before Qt: the fluid has a member that Qt takes for one of its keywords.
#include "fluid/fluido.h"

#include "emitters_page.h"


#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "class_combo.h"
#include "fluid/fluid_pages.h"
#include "fluid/particle_deletion.h"
#include "fluid_info_dialog.h"
#include "node_page.h"
#include "page_button.h"
#include "panel_sections.h"
#include "param_panel.h"
#include "particle_display_dialog.h"
#include "particle_selection_dialog.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "qt_host.h"

namespace cv::desktop {

namespace {

// The page that FluidPagesSet refreshes, null while there is none. The hook is a plain function,
// so it can reach the page only through a global.
EmittersPage* g_page = nullptr;
// The hook found in place when the page put its own there: FluidPagesSet calls it first, and the
// destructor puts it back.
void (*g_earlier_set_fluid_pages)(Creador*) = nullptr;

// The model shows an emitter's fluid (selection, type change, material
// load): the section follows once the edit that caused it has returned.
void FluidPagesSet(Creador* emitter) {
  if (g_earlier_set_fluid_pages) g_earlier_set_fluid_pages(emitter);
  // Tested now, because the page is the context object of the queued call, and again when the call
  // runs, because the page may have gone in between.
  if (g_page) QMetaObject::invokeMethod(g_page, [] { if (g_page) g_page->ShowFluid(); }, Qt::QueuedConnection);
}

// The block's list view, made under the page the first time it is shown.
QWidget* PanelOf(ParamBlock* block, QWidget* parent) {
  if (!block) return nullptr;
  // A block has one panel, used again on later calls; `parent` counts only when the panel is made
  // here. A null block gives a null page.
  if (ParamPanel* panel = ParamPanelOf(block)) return panel;
  return MakeParamPanel(block, block->callback, parent);
}

}  // namespace

EmittersPage::EmittersPage(NodePage* page) : QObject(page), page_(page) {
  combo_ = new ClassComboBox(emitter_class_combo, true, false, [](int id) { CreateEmitterOfClass(id); },
                             page->top_area());
  combo_->setObjectName("emitter_classes");
  page->top_area()->layout()->addWidget(combo_);

  info_ = new FluidInfoDialog(page->window());
  display_ = new ParticleDisplayDialog(page->window());

  struct Button {
    const char* name;
    const char* text;
    const char* tip;
    bool checkable;
    Picture picture;
  };
  // The names become object names: "info" makes "emitters_info", which is what button() looks for.
  // A name changed here must change in the connections below as well, since they use what button()
  // returns.
  static const Button kButtons[] = {
      {"select_all", "All", "Select all emitters", false, Picture::SelectAll},
      {"info", "Info", "Fluid info", false, Picture::Info},
      {"delete", "Del", "Delete the selected emitters", false, Picture::Delete},
      {"groups", "Grp", "Particle destruction parameters", false, Picture::ParticleGroup},
      {"load", "Ld", "Load fluid material", false, Picture::Folder},
      {"save", "Sv", "Save fluid material", false, Picture::Disk},
      {"delete_particles", "X", "Delete particles by selection", true, Picture::DeleteParticles},
      {"display", "Vis", "Particle display properties", false, Picture::Eye},
  };
  for (const Button& b : kButtons)
    AddPageButton(page->toolbar_area(), qPrintable(QString("emitters_%1").arg(b.name)), b.text, b.tip, b.checkable,
                  PictureIcon(b.picture));
  connect(button("select_all"), &QToolButton::clicked, this, SceneEdit([] { SelectAllEmitters(); }));
  connect(button("info"), &QToolButton::clicked, this, [this] {
    // Without a selected emitter that has a fluid the click does nothing.
    if (selcrea && selcrea->fluid) info_->ShowFor(*selcrea->fluid);
  });
  connect(button("delete"), &QToolButton::clicked, this, SceneEdit([] { DeleteSelectedEmitters(); }));
  connect(button("groups"), &QToolButton::clicked, this, [] { ParticleSelectionDialog::Show(); });
  connect(button("load"), &QToolButton::clicked, this, SceneEdit([this] {
            if (LoadFluidMaterialCommand()) ShowFluid();
          }));
  connect(button("save"), &QToolButton::clicked, this, [] { SaveFluidMaterialCommand(); });
  // The click has already flipped the button, so its mark is set again from the mode that the
  // toggle reports.
  connect(button("delete_particles"), &QToolButton::clicked, this,
          [this] { button("delete_particles")->setChecked(ToggleParticleDeletionMode()); });
  connect(button("display"), &QToolButton::clicked, this, [this] {
    if (!selcrea || !selcrea->fluid) return;
    if (display_->isVisible()) {
      display_->hide();
    } else {
      display_->ShowFor(*selcrea->fluid);
    }
  });

  SectionStack* stack = page->sections();
  // The "Fluid" section has no page until ShowFluid gives it the block of the selected emitter's
  // fluid; "Statistics" is one block, set once.
  stack->AddSection("Fluid", nullptr, false);
  stack->AddSection("Statistics", PanelOf(&FluidPages().statistics, page->content()), false);
  stack->AddSection("Emitter", nullptr, true);
  stack->Layout(true);

  EmitterHooks& hooks = EmitterPanelHooks();
  // Without this test, a second page made while the hook is still FluidPagesSet would store that
  // function as its own predecessor, and the hook would call itself without end.
  if (hooks.set_fluid_pages != FluidPagesSet) {
    g_earlier_set_fluid_pages = hooks.set_fluid_pages;
    hooks.set_fluid_pages = FluidPagesSet;
  }
  // The labels that ShowFluid writes to are made below. That order holds because FluidPagesSet
  // queues its call, which waits for the event loop.
  g_page = this;

  material_ = new QLabel(page->content());
  material_->setObjectName("material_name");
  description_ = new QLabel(page->content());
  description_->setObjectName("fluid_description");
  description_->setWordWrap(true);
  // The cast is unchecked: the page's content must have a vertical box layout.
  auto* column = static_cast<QVBoxLayout*>(page->content()->layout());
  column->addWidget(material_);
  column->addWidget(description_);
}

EmittersPage::~EmittersPage() {
  // A page that a later one has replaced leaves the global and the hook to that one.
  if (g_page != this) return;
  g_page = nullptr;
  EmitterHooks& hooks = EmitterPanelHooks();
  // Put back only while the hook is still this page's; a function set over it later stays.
  if (hooks.set_fluid_pages == FluidPagesSet) hooks.set_fluid_pages = g_earlier_set_fluid_pages;
}

QToolButton* EmittersPage::button(const char* name) const {
  return page_->findChild<QToolButton*>(QString("emitters_%1").arg(name));
}

void EmittersPage::ShowFluid() {
  const EmitterPanelState& panel = EmitterPanel();
  // The model's panel state must be for the selected emitter too; until both agree the texts are
  // blank and the two dialogs are hidden.
  const bool shown = selcrea && selcrea->fluid && panel.current == selcrea;
  SectionStack* stack = page_->sections();
  const int fluid = stack->Find("Fluid");
  if (shown && panel.fluid_section) {
    stack->SetPage(fluid, PanelOf(panel.fluid_section, page_->content()));
    stack->SetHeaderText(fluid, QString::fromStdString(panel.fluid_title));  // "Elastics" for type 7
  }
  if (shown) stack->Layout(true);
  material_->setText(shown ? QString::fromStdString(panel.material_name) : QString());
  description_->setText(shown ? QString::fromStdString(panel.description) : QString());
  // The mark is read from the mode itself, so it is right even when something other than the
  // button changed it.
  button("delete_particles")->setChecked(particle_selection == kParticleDeletion);
  if (!shown) {
    display_->hide();
    info_->hide();
  } else if (display_->isVisible()) {
    // A display dialog left open moves on to the newly selected emitter's fluid.
    display_->ShowFor(*selcrea->fluid);
  }
}

}  // namespace cv::desktop
