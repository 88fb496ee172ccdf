#pragma once
// The main window's one view: a report list of the workers with their run
// state, progress, range, scene, program path and task id.

#include <QTableWidget>

#include <functional>

class CCVMeshDispatcherDoc;

class CCVMeshDispatcherView : public QTableWidget {
 public:
  explicit CCVMeshDispatcherView(QWidget* parent = nullptr);

  // The progress scan, then one row per worker in list order.
  void Fill(CCVMeshDispatcherDoc& doc);

  // A double click asks to edit the worker whose task id the first selected
  // row shows.
  std::function<void(const QString& tid_text)> on_edit_worker;

 private:
  void OnDblClk();
};
