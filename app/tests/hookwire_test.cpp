// The desktop program's wiring: once the real program is up, every member of
// the engine's hook tables that it calls is set.

#include "hook_slots.h"

#include <QTemporaryDir>
#include <QtTest>

#include "program_driver.h"

class HookWireTest : public QObject {
  Q_OBJECT
 private slots:
  void EveryHookTheDesktopCallsIsSet() {
    QTemporaryDir config;
    cv_test::UseTestSettings(config);
    std::vector<std::string> unset;
    QVERIFY(cv_test::RunProgram({}, [&](cv_test::MainWindow&) { unset = cv_test::UnsetHooks(); }) != -1);
    // Left null on purpose: the batch run's own.
    const std::vector<std::string> expected = {
        "StartupUi().save_batch_preview",
        "StartupUi().finish_batch_preview",
    };
    auto joined = [](const std::vector<std::string>& names) {
      QStringList list;
      for (const std::string& n : names) list << QString::fromStdString(n);
      return list.join(", ");
    };
    QCOMPARE(joined(unset), joined(expected));
  }
};

QTEST_MAIN(HookWireTest)
#include "hookwire_test.moc"
