// The table model over a report: consistent as Qt's model tester checks it
// through every filter and order, groups found by name or path, ordered by
// what they hold, members marked by hand and by rule, and copy classes
// where contents were compared.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scan/scan.h"
#include "tests/output/output_fixture.h"
#include "tests/support/fixture_tree.h"
#include "window/report_table_model.h"

namespace vorlex::test {
namespace {

using Model = ReportTableModel;

// a.txt twice (old and new), b.txt three times, Photo.JPG twice under Trip
// and large.
const std::vector<FileRow> kRows = {
    {"/a.txt", 100, 1000},           {"/b.txt", 10, 2000},
    {"/solo.txt", 5, 0},             {"/Trip/Photo.JPG", 900000, 500},
    {"/Trip/old/Photo.JPG", 900000, 400}, {"/x/a.txt", 200, 3000},
    {"/x/b.txt", 10, 1000},          {"/y/b.txt", 10, 3000}};

std::vector<std::string> GroupNames(const Model& model) {
  std::vector<std::string> names;
  for (int row = 0; row < model.rowCount(); ++row) {
    names.push_back(model.index(row, Model::kNameColumn).data().toString().toStdString());
  }
  return names;
}

std::vector<std::string> MarkedPaths(const Model& model) {
  std::vector<std::string> paths;
  for (const Member* member : model.MarkedMembers()) {
    std::string path;
    model.report()->AppendFilePath(*member, path);
    paths.push_back(path);
  }
  return paths;
}

const Member* MemberAtPath(const Report& report, const std::string& path) {
  for (std::size_t g = 0; g < report.group_count(); ++g) {
    for (const Member& member : report.Members(g)) {
      std::string at;
      report.AppendFilePath(member, at);
      if (at == path) return &member;
    }
  }
  return nullptr;
}

class ReportTableTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt's tester checks every answer and signal of the model while it is
  // given a report, filtered, ordered, and given none.
  void modelStaysConsistent() {
    Model model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetReport(ReportOf(RequestOn("/m"), kRows));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 4);
    model.SetFilter(QStringLiteral("b"));
    model.SetOrder(Model::GroupOrder::TotalSize);
    model.sort(Model::kSizeColumn, Qt::DescendingOrder);
    model.SetFilter(QString());
    model.MarkByRule(Model::MarkRule::AllButNewest);
    model.SetReport(nullptr);
    QCOMPARE(model.rowCount(), 0);
  }

  // The filter keeps the groups whose name or a member's path holds the
  // text, ASCII letters of either case alike; the orders put the most
  // members, the most bytes first, ties in the report's order.
  void filtersAndOrdersGroups_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("groups");
    const int report = static_cast<int>(Model::GroupOrder::Report);
    const int count = static_cast<int>(Model::GroupOrder::MemberCount);
    const int size = static_cast<int>(Model::GroupOrder::TotalSize);
    QTest::newRow("all") << QString() << report << QStringList{"a.txt", "b.txt", "Photo.JPG"};
    QTest::newRow("name, other case") << QStringLiteral("photo") << report << QStringList{"Photo.JPG"};
    QTest::newRow("folder") << QStringLiteral("/TRIP/old") << report << QStringList{"Photo.JPG"};
    QTest::newRow("in one member's path") << QStringLiteral("/y/") << report << QStringList{"b.txt"};
    QTest::newRow("nothing") << QStringLiteral("zzz") << report << QStringList{};
    QTest::newRow("the root's path") << QStringLiteral("/m/") << report << QStringList{"a.txt", "b.txt", "Photo.JPG"};
    QTest::newRow("by members") << QString() << count << QStringList{"b.txt", "a.txt", "Photo.JPG"};
    QTest::newRow("by size") << QString() << size << QStringList{"Photo.JPG", "a.txt", "b.txt"};
    QTest::newRow("filtered by size") << QStringLiteral(".txt") << size << QStringList{"a.txt", "b.txt"};
  }
  void filtersAndOrdersGroups() {
    QFETCH(QString, filter);
    QFETCH(int, order);
    QFETCH(QStringList, groups);
    Model model;
    model.SetReport(ReportOf(RequestOn("/m"), kRows));
    model.SetFilter(filter);
    model.SetOrder(static_cast<Model::GroupOrder>(order));
    std::vector<std::string> expected;
    for (const QString& name : groups) expected.push_back(name.toStdString());
    QCOMPARE(GroupNames(model), expected);
    // Each shown group opens to its members, whose rows know them.
    for (int row = 0; row < model.rowCount(); ++row) {
      const QModelIndex group = model.index(row, 0);
      QVERIFY(model.MemberAt(group) == nullptr);
      for (int k = 0; k < model.rowCount(group); ++k) {
        const Member* member = model.MemberAt(model.index(k, 0, group));
        QVERIFY(member != nullptr);
        QCOMPARE(model.IndexOf(*member), model.index(k, 0, group));
      }
    }
  }

  // A click on a member's box marks it; the counts follow; rules mark all
  // but the one they keep in each group; folders mark and unmark; a member
  // acted upon leaves the marks and cannot be marked again.
  void marksByHandAndByRule() {
    Model model;
    model.SetReport(ReportOf(RequestOn("/m"), kRows));
    QSignalSpy told(&model, &Model::marksChanged);
    const QModelIndex a_group = model.index(0, 0);
    const QModelIndex first_a = model.index(0, 0, a_group);
    QVERIFY(model.flags(first_a) & Qt::ItemIsUserCheckable);
    QVERIFY(!(model.flags(a_group) & Qt::ItemIsUserCheckable));
    QVERIFY(model.setData(first_a, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(first_a.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.marked_count(), 1u);
    QCOMPARE(model.marked_bytes(), 100);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.last().at(0).value<std::size_t>(), 1u);
    model.setData(first_a, Qt::Unchecked, Qt::CheckStateRole);
    QCOMPARE(model.marked_count(), 0u);

    struct Case {
      Model::MarkRule rule;
      std::vector<std::string> marked;
    };
    const std::vector<Case> cases = {
        {Model::MarkRule::AllButNewest, {"/m/a.txt", "/m/b.txt", "/m/x/b.txt", "/m/Trip/old/Photo.JPG"}},
        {Model::MarkRule::AllButOldest, {"/m/x/a.txt", "/m/b.txt", "/m/y/b.txt", "/m/Trip/Photo.JPG"}},
        {Model::MarkRule::AllButFirst, {"/m/x/a.txt", "/m/x/b.txt", "/m/y/b.txt", "/m/Trip/old/Photo.JPG"}},
        // No contents compared: no class, nothing marked.
        {Model::MarkRule::AllButOneOfEachClass, {}},
    };
    for (const Case& c : cases) {
      model.ClearMarks();
      model.MarkByRule(c.rule);
      std::vector<std::string> got = MarkedPaths(model);
      std::vector<std::string> want = c.marked;
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      QCOMPARE(got, want);
      QCOMPARE(model.marked_count(), want.size());
    }

    model.ClearMarks();
    model.MarkUnder("/m/x", true);
    QCOMPARE(MarkedPaths(model), (std::vector<std::string>{"/m/x/a.txt", "/m/x/b.txt"}));
    model.MarkUnder("/m/Trip/", true);
    model.MarkUnder("/m/Trip/old", false);
    QCOMPARE(model.marked_count(), 3u);
    QCOMPARE(model.marked_bytes(), 200 + 10 + 900000);
    // "/m/x" is no folder of "/m/xy".
    model.ClearMarks();
    model.MarkUnder("/m/x/a", true);
    QCOMPARE(model.marked_count(), 0u);

    // Rules and folders act on the groups the filter keeps, not on those
    // the user cannot see.
    model.SetFilter(QStringLiteral("b.txt"));
    model.MarkByRule(Model::MarkRule::AllButNewest);
    model.MarkUnder("/m/x", true);
    QCOMPARE(MarkedPaths(model), (std::vector<std::string>{"/m/b.txt", "/m/x/b.txt"}));
    model.SetFilter(QString());
    model.ClearMarks();

    const Member* trashed = MemberAtPath(*model.report(), "/m/x/a.txt");
    QVERIFY(trashed != nullptr);
    model.SetMarked(*trashed, true);
    model.SetActedOn(*trashed);
    QCOMPARE(model.marked_count(), 0u);
    const QModelIndex row = model.IndexOf(*trashed);
    QVERIFY(!(model.flags(row) & Qt::ItemIsUserCheckable));
    QVERIFY(!model.setData(row, Qt::Checked, Qt::CheckStateRole));
    QVERIFY(row.data(Qt::FontRole).value<QFont>().strikeOut());
    model.MarkByRule(Model::MarkRule::AllButNewest);
    QVERIFY(!model.IsMarked(*trashed));
  }

  // With contents compared the table has a copy column: each copy's class,
  // the group's count of copies; the rule keeps the first of each class,
  // and the groups order by the bytes the copies take.
  void showsCopyClasses() {
    FixtureTree tree({{"a/"}, {"b/"}, {"c/"}});
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a/x.bin", std::string(5000, 'x')}, {"b/x.bin", std::string(5000, 'x')},
        {"c/x.bin", std::string(5000, 'y')}, {"a/big.bin", std::string(90000, 'z')},
        {"b/big.bin", std::string(90000, 'z')}};
    for (const auto& [path, bytes] : files) std::ofstream(tree.Path(path), std::ios::binary) << bytes;
    ScanRequest request = MakeScanRequest(tree.root(), {});
    request.Content = true;
    ScanListener quiet;
    const ScanOutcome outcome = RunScan(request, quiet);
    QVERIFY(outcome.report != nullptr);

    Model model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetReport(outcome.report);
    QCOMPARE(model.columnCount(), 5);
    QCOMPARE(GroupNames(model), (std::vector<std::string>{"big.bin", "x.bin"}));
    const QModelIndex x_group = model.index(1, 0);
    QCOMPARE(model.index(1, Model::kCopyColumn).data().toString(), QStringLiteral("2 個がコピー"));
    QStringList classes;
    for (int k = 0; k < model.rowCount(x_group); ++k) {
      classes << model.index(k, Model::kCopyColumn, x_group).data().toString();
    }
    QCOMPARE(classes, (QStringList{"=1", "=1", ""}));
    QCOMPARE(model.FreedBytes(0), 90000);
    QCOMPARE(model.FreedBytes(1), 5000);

    model.MarkByRule(Model::MarkRule::AllButOneOfEachClass);
    QCOMPARE(MarkedPaths(model), (std::vector<std::string>{tree.Path("b/big.bin"), tree.Path("b/x.bin")}));
    model.SetOrder(Model::GroupOrder::FreedSize);
    QCOMPARE(GroupNames(model), (std::vector<std::string>{"big.bin", "x.bin"}));
    // The other way round: the fewest bytes first.
    model.sort(Model::kCopyColumn, Qt::AscendingOrder);
    QCOMPARE(GroupNames(model), (std::vector<std::string>{"x.bin", "big.bin"}));
  }
};

}  // namespace
}  // namespace vorlex::test

QTEST_MAIN(vorlex::test::ReportTableTest)
#include "report_table_test.moc"
