// A fault replay the check wrote, shown by the window from the file alone:
// the check on the simulated board with a shortfall in its fourth cycle
// writes the file, then the window over a replay of that file polls until
// its log pane shows the failing cycle's lines, the same lines as the check's.
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

#include "CheckDoubles.h"
#include "CheckRun.h"
#include "FaultReplays.h"
#include "InstantCounter.h"
#include "MainUnit.h"
#include "Recording.h"
#include "Replay.h"
#include "ResolvedBoards.h"
#include "ScenarioParser.h"
#include "SimulatedLibrary.h"
#include "Simulator.h"

class TFaultReplayWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void TheWindowShowsTheFailingCycleFromTheFileAlone() {
    const simulator::TParseResult parsed =
        simulator::ParseScenario("boards 1\nfault shortfall 3 at 4\n", "window.scn");
    QVERIFY(parsed.scenario);
    simulator::TSimulator boards(*parsed.scenario, [](uint32_t) {});
    support::TSimulatedLibrary simulated(boards);
    cli::TOptions options;
    options.cycles = 6;
    options.intervalMs = 0;
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    options.faultReplaysDir = folder.path().toStdString();
    cli::TFaultReplays replays(simulated, options, "rig", nullptr);
    const cli::TResolvedBoards tested = cli::ResolveBoards(replays.Library(), options);
    support::TInstantCounter counter;
    support::TManualClock clock;
    support::TRecordingCheckOutput output;
    cli::TRunRecord run;
    cli::RunCheck(run, {replays.Library(), counter, clock, options, tested.boards, U'.', &replays},
                  output, [] { return cli::TStop::None; });
    QCOMPARE(run.boards.at(0).replays.written, 1);
    const std::vector<std::string>& lines = output.cycles.at(3).lines;
    QVERIFY(!lines.empty());

    simulator::TRecordingResult loaded =
        simulator::LoadRecordingFile(run.boards[0].replays.paths[0]);
    QVERIFY2(loaded.recording, loaded.error.c_str());
    simulator::TReplay replay(
        std::move(*loaded.recording), false, [](const std::string&) {}, [](uint32_t) {});
    support::TSimulatedLibrary library(replay);
    app::TMainForm form(library);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.GoButton->click();
    // The fourth cycle is the file's last: from there on it repeats, so its
    // lines come, whole and in order, however long the window polls.
    QString expected;
    for (const std::string& line : lines) {
      expected += QString::fromStdString(line) + "\n";
    }
    QTRY_VERIFY_WITH_TIMEOUT(form.Memo1->toPlainText().contains(expected), 10'000);
    form.StopButton->click();
    const QString log = form.Memo1->toPlainText();
    // Nothing of the three right cycles before it reached the log pane.
    QVERIFY(log.startsWith(QString::fromStdString(lines[0])));
  }
};

QTEST_MAIN(TFaultReplayWindowTest)
#include "FaultReplayWindowTest.moc"
