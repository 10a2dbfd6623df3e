// The grid model over a query result: model checks, cell values, titles, sorting values, current row.
#include "app/uDataSetModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSortFilterProxyModel>

namespace {

class DataSetModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FDatabase.SetDatabaseName("VDBDBPW");
        FDatabase.SetInMemory(true);
        Exec("CREATE TABLE Category (CA_KEY Char(25) NOT NULL, CA_Name Char(50), CA_Created DateTime, "
             "CA_CP Boolean, OP_KEY Char(25), CA_Count Integer)");
        Exec("INSERT INTO Category VALUES ('k1', 'Web', NULL, TRUE, 'u1', 10)");
        Exec("INSERT INTO Category VALUES ('k2', 'Bank', NULL, FALSE, 'u1', 9)");
        Exec("INSERT INTO Category VALUES ('k3', 'Mobile', NULL, NULL, 'u1', 100)");
        {
            TVDBTable table;
            table.SetDatabaseName("VDBDBPW");
            table.SetTableName("Category");
            table.Open();
            table.Next();
            table.Edit();
            TVDBVariant created;
            created.SetAsTDateTime(QDate(1899, 12, 30).daysTo(QDate(2026, 12, 24)) + 10.5 / 24);
            table.FieldByName("CA_Created").SetValue(created);
            table.Post();
        }
        FQuery.SetDatabaseName("vdbdbpw");
        FQuery.AddField("CA_KEY", TVDBFieldType::ftFixedChar, 25);
        FQuery.AddField("CA_Name", TVDBFieldType::ftFixedChar, 50);
        FQuery.AddField("CA_Created", TVDBFieldType::ftDateTime);
        FQuery.AddField("CA_CP", TVDBFieldType::ftBoolean);
        FQuery.AddField("CA_Count", TVDBFieldType::ftInteger);
        FQuery.SetSQL("SELECT * FROM Category WHERE OP_KEY = 'u1' ORDER BY CA_KEY");
        FQuery.Open();
    }

    void Exec(const std::string& sql)
    {
        TVDBQuery query;
        query.SetDatabaseName("VDBDBPW");
        query.SetSQL(sql);
        query.ExecSQL();
    }

    TVDBDatabase FDatabase;
    TVDBQuery FQuery;
};

} // namespace

TEST_F(DataSetModelTest, ShowsTheResultReadOnly)
{
    TDataSetModel model(FQuery);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 5);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("k1"));
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("Bank"));
    EXPECT_EQ(model.data(model.index(1, 2)).toDateTime(), QDateTime(QDate(2026, 12, 24), QTime(10, 30)));
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QString()); // NULL
    EXPECT_EQ(model.data(model.index(0, 3), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model.data(model.index(2, 3), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("x")));

    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("CA_Name"));
    model.SetColumnTitles({QStringLiteral("Schlüssel"), QStringLiteral("Kategorie")});
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Kategorie"));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("CA_Created"));
    EXPECT_EQ(model.FieldColumn(QStringLiteral("ca_cp")), 3);
    EXPECT_EQ(model.FieldColumn(QStringLiteral("OP_KEY")), -1);

    // A re-run of the query with another text, then a closed query.
    FQuery.Close();
    FQuery.SetSQL("SELECT * FROM Category WHERE CA_KEY = 'k3'");
    FQuery.Open();
    model.Refresh();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("Mobile"));
    FQuery.Close();
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QString()); // not refreshed yet: no crash
    model.Refresh();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.CurrentRow(), -1);
}

TEST_F(DataSetModelTest, SortRoleOrdersByTypedValues)
{
    TDataSetModel model(FQuery);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setSortRole(TDataSetModel::kSortRole);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.sort(4, Qt::AscendingOrder); // 9, 10, 100: numbers, not texts
    QStringList keys;
    for (int row = 0; row < proxy.rowCount(); ++row) {
        keys << proxy.data(proxy.index(row, 0)).toString();
    }
    EXPECT_EQ(keys, (QStringList{QStringLiteral("k2"), QStringLiteral("k1"), QStringLiteral("k3")}));
}

TEST_F(DataSetModelTest, CurrentRowIsTheDataSetsRecord)
{
    TDataSetModel model(FQuery);
    QSignalSpy changed(&model, &TDataSetModel::CurrentRowChanged);
    EXPECT_EQ(model.CurrentRow(), 0);
    EXPECT_TRUE(model.SetCurrentRow(2));
    EXPECT_EQ(FQuery.FieldByName("CA_KEY").AsString(), "k3");
    EXPECT_EQ(model.CurrentRow(), 2);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(model.SetCurrentRow(3));
    EXPECT_FALSE(model.SetCurrentRow(-1));
    EXPECT_EQ(model.CurrentRow(), 2);
    FQuery.Prior();
    EXPECT_EQ(model.CurrentRow(), 1);
}
