// The document list model and the store operations on its rows.
#include "tests/experiment/documents/document_fixture.h"

#include "experiment/documents/app_document_model.h"
#include "experiment/documents/document_container.h"
#include "experiment/documents/file_exception.h"
#include "foundation/settings.h"

#include "tests/support/log_capture.h"
#include "tests/support/zip/test_zip.h"

#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QUrl>

#include <functional>
#include <memory>

namespace DocumentTests {
namespace {

// Each test begins with a store-mode manager started with no stored document, so the model has two
// rows: row 0 is the entry for creating and row 1 is "Untitled 1", the current document. The row
// numbers in the tests rest on this.
class ModelTest : public DocumentTest {
protected:
    ModelTest()
    {
        // Set before Initialize, because the start already uses these names for the leading entry
        // and for the first document.
        ZDocumentNaming naming;
        naming.untitledName = QStringLiteral("Untitled.lmx");
        naming.createEntryLabel = QStringLiteral("Create Document");
        naming.createEntryImage = QStringLiteral("qrc:/Resources/Images/CreateDocument.png");
        SetDocumentNaming(naming);
        m_manager = std::make_unique<TestManager>(true, &m_script);
        m_manager->Initialize();
        // Borrowed from the manager; the fixture never deletes it.
        m_model = m_manager->Model();
    }

    // Adds a stored document with a folder holding main.xml and a value file.
    ZAppDocument* AddDocument(const QString& name, const QDateTime& created = QDateTime())
    {
        EXPECT_TRUE(WriteFile(Root() + QLatin1Char('/') + name + QStringLiteral("/main.xml"),
                              "<SpectrometerExperiment Name='" + name.toUtf8() + "'/>"));
        EXPECT_TRUE(WriteFile(Root() + QLatin1Char('/') + name + QStringLiteral("/data/Z_1.tmp"),
                              name.toUtf8()));
        auto* document = new TestDocument(name, &m_script);
        // Without a valid date the document keeps the one it got when it was made. Only the
        // sorting test cares and passes dates.
        if (created.isValid())
            document->SetCreated(created);
        m_model->AppendDocument(document);
        return document;
    }
    // A row outside the model gives an invalid index, so this can also be used to ask what the
    // model answers for rows it does not have.
    QVariant Data(int row, int role) const { return m_model->data(m_model->index(row), role); }
    // Selects by way of setData, the way a view would, so the model's own checks and signals take
    // part. The result says whether the model accepted the value.
    bool Select(int row, const QVariant& value)
    {
        return m_model->setData(m_model->index(row), value, ZAppDocumentModel::SelectedRole);
    }
    QStringList Names() const
    {
        QStringList names;
        for (int row = 0; row < m_model->rowCount(); ++row)
            names.append(m_model->DocumentAt(row)->Name());
        return names;
    }

    std::unique_ptr<TestManager> m_manager;
    ZAppDocumentModel* m_model = nullptr;
};

TEST_F(ModelTest, RolesNameTheEntriesAndTheLeadingRowStandsForCreating)
{
    // The numbers are written out instead of the enum's names: 257 is Qt::UserRole, 256, plus 1.
    // Reordering the roles then fails here, where using the names would hide it.
    const QHash<int, QByteArray> expected = {{257, "name"},           {258, "isItemSelectable"},
                                             {259, "isItemSelected"}, {260, "documentDate"},
                                             {261, "imageSource"},    {262, "isCurrentDocument"}};
    EXPECT_EQ(m_model->roleNames(), expected);
    EXPECT_EQ(m_manager->property("model").value<ZAppDocumentModel*>(), m_model);

    ASSERT_EQ(Names(),
              (QStringList{QStringLiteral("Create Document"), QStringLiteral("Untitled 1")}));
    EXPECT_EQ(Data(0, 257).toString(), QStringLiteral("Create Document"));
    EXPECT_FALSE(Data(0, 258).toBool());
    // The leading entry answers with a valid value that holds an empty date, so a view gets the
    // right type. For the current-document role below it gets no value at all, not false.
    EXPECT_TRUE(Data(0, 260).isValid());
    EXPECT_TRUE(Data(0, 260).toDateTime().isNull());
    EXPECT_EQ(Data(0, 261).toString(), QStringLiteral("qrc:/Resources/Images/CreateDocument.png"));
    EXPECT_FALSE(Data(0, 262).isValid());

    EXPECT_TRUE(Data(1, 258).toBool());
    EXPECT_FALSE(Data(1, 259).toBool());
    EXPECT_EQ(Data(1, 260).toDateTime(), m_model->DocumentAt(1)->Created());
    // The image is given as a file URL inside the document's folder, unlike the resource path of
    // the leading entry.
    EXPECT_EQ(Data(1, 261).toString(),
              QUrl::fromLocalFile(Root() + QStringLiteral("/Untitled 1/thumbnail.png")).toString());
    EXPECT_EQ(Data(1, 262), QVariant(true));
    // Role 263 has an answer although roleNames does not list it; 264 is the first number past the
    // roles that has none.
    EXPECT_EQ(Data(1, 263), QVariant(1));
    EXPECT_FALSE(Data(1, 264).isValid());
    // With two rows, 2 is one past the end and -1 lies before the start. Both give an empty value.
    EXPECT_FALSE(Data(2, 257).isValid());
    EXPECT_FALSE(Data(-1, 257).isValid());

    const Qt::ItemFlags flags = m_model->flags(m_model->index(1));
    EXPECT_TRUE(flags & Qt::ItemIsEditable);
    EXPECT_TRUE(flags & Qt::ItemNeverHasChildren);
    EXPECT_FALSE(m_model->flags(QModelIndex()) & Qt::ItemIsEditable);
}

TEST_F(ModelTest, SelectingTakesOnlyTruthValues)
{
    QList<int> selection;
    QObject::connect(m_manager.get(), &ZAppDocumentManager::DocumentSelectionChanged,
                     [&](int count) { selection.append(count); });
    QList<QVector<int>> changed;
    QObject::connect(m_model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex&, const QModelIndex&, const QVector<int>& roles) {
                         changed.append(roles);
                     });
    // Neither a point nor a date can be turned into a truth value, and row 5 does not exist.
    // Refused values must leave the count alone and send no signal.
    EXPECT_FALSE(Select(1, QVariant::fromValue(QPointF(1, 2))));
    EXPECT_FALSE(Select(1, QVariant(QDateTime::currentDateTime())));
    EXPECT_FALSE(Select(5, true));
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(m_model->SelectedCount(), 0);

    EXPECT_TRUE(Select(1, true));
    EXPECT_TRUE(m_model->DocumentAt(1)->IsSelected());
    // One signal with the new count, and one dataChanged that names the selection role only, so a
    // view need not read the rest of the row again.
    EXPECT_EQ(selection, QList<int>{1});
    EXPECT_EQ(changed, QList<QVector<int>>{QVector<int>{259}});

    // An empty value for the image role is accepted, while the name cannot be set this way:
    // renaming goes through RenameDocument, which also moves the folder.
    EXPECT_TRUE(m_model->setData(m_model->index(1), QVariant(), 261));
    EXPECT_FALSE(m_model->setData(m_model->index(1), QStringLiteral("x"), 257));
    m_manager->ClearSelectedDocuments();
    EXPECT_EQ(m_model->SelectedCount(), 0);
    EXPECT_FALSE(m_model->DocumentAt(1)->IsSelected());
}

TEST_F(ModelTest, RemovingTheCurrentDocumentTellsOnceBeforeItsRowGoes)
{
    AddDocument(QStringLiteral("Other"));
    // Starts at -1, a count no model can have, so a signal that never came is not mistaken for an
    // empty model.
    int rowsWhenTold = -1;
    int told = 0;
    QObject::connect(m_manager.get(), &ZAppDocumentManager::CurrentDocumentDeleted, [&] {
        ++told;
        rowsWhenTold = m_model->rowCount();
    });
    ASSERT_TRUE(Select(1, true));
    ASSERT_TRUE(Select(2, true));
    // Three rows at first. Row 2 goes first and leaves two, then the signal comes, then row 1 goes
    // and leaves one. Working from the end keeps the numbers of the rows still to be removed
    // valid.
    m_manager->DeleteSelectedDocuments();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(rowsWhenTold, 2) << "told while its row is still there (the last row went first)";
    EXPECT_EQ(Names(), QStringList{QStringLiteral("Create Document")});
    EXPECT_EQ(m_model->SelectedCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/Untitled 1")));
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/Other")));
    EXPECT_TRUE(QFileInfo::exists(Root())) << "the create entry has no folder to remove";

    // Only row 0 is left, so these ranges start past the end, reach past the end and start before
    // the beginning. Each is refused whole: the second does not remove the one row it does cover.
    EXPECT_FALSE(m_model->removeRows(1, 1));
    EXPECT_FALSE(m_model->removeRows(0, 2));
    EXPECT_FALSE(m_model->removeRows(-1, 1));
}

TEST_F(ModelTest, SortingPutsTheNewestFirstBelowTheLeadingRow)
{
    const QDateTime base(QDate(2024, 5, 1), QTime(12, 0));
    int layoutChanges = 0;
    QObject::connect(m_model, &QAbstractItemModel::layoutChanged, [&] { ++layoutChanges; });
    // The leading row never moves, so with two rows there is only one document and nothing to
    // sort.
    m_model->sort();
    EXPECT_EQ(layoutChanges, 0) << "two rows stay as they are";

    AddDocument(QStringLiteral("B"), base.addDays(-2));
    AddDocument(QStringLiteral("C"), base.addDays(3));
    AddDocument(QStringLiteral("D"), base.addDays(-5));
    // "Untitled 1" was made at the start of the test and would have the present time. The fixed
    // date gives it a known place between the others.
    static_cast<TestDocument*>(m_model->DocumentAt(1))->SetCreated(base);
    m_model->sort();
    EXPECT_EQ(layoutChanges, 1);
    // Measured from base in days, the order is C at +3, "Untitled 1" at 0, B at -2 and D at -5.
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("Create Document"), QStringLiteral("C"),
                                    QStringLiteral("Untitled 1"), QStringLiteral("B"),
                                    QStringLiteral("D")}));
}

TEST_F(ModelTest, CopiesTakeOneMoreCopyWordEachTime)
{
    // Gives the original a value file, so the copies can be shown to bring the data along and not
    // just the description.
    ASSERT_TRUE(WriteFile(Root() + QStringLiteral("/Untitled 1/data/Z_1.tmp"), "values"));
    QStringList created;
    QObject::connect(
        m_manager.get(), &ZAppDocumentManager::DocumentCreated,
        [&](const QString&, const QString& name, const QDateTime&) { created.append(name); });
    ASSERT_TRUE(Select(1, true));
    m_manager->CopySelectedDocuments();
    // "Untitled 1" is still the selected row, so it is copied again. Its first copy's name is
    // taken by now, and the new name gets the word once more.
    m_manager->CopySelectedDocuments();
    EXPECT_TRUE(Names().contains(QStringLiteral("Untitled 1 - Copy")));
    EXPECT_TRUE(Names().contains(QStringLiteral("Untitled 1 - Copy - Copy")));
    // The leading entry, the original and two copies.
    EXPECT_EQ(m_model->rowCount(), 4);
    EXPECT_EQ(created, (QStringList{QStringLiteral("Untitled 1 - Copy"),
                                    QStringLiteral("Untitled 1 - Copy - Copy")}));
    EXPECT_EQ(ReadFile(Root() + QStringLiteral("/Untitled 1 - Copy - Copy/data/Z_1.tmp")),
              QByteArray("values"));
    EXPECT_TRUE(QFileInfo::exists(Root() + QStringLiteral("/Untitled 1 - Copy/main.xml")));
    EXPECT_EQ(m_model->SelectedCount(), 1) << "copies are not selected";
}

TEST_F(ModelTest, RenamingMovesTheFolderAndRefusesPathsAndTakenNames)
{
    AddDocument(QStringLiteral("Other"));
    // "Other" belongs to another document and the empty string names nothing. The rest would act
    // as paths; the backslash form is refused along with the slash, since it separates folders on
    // Windows.
    for (const char* name : {"Other", "", "a/b", "..", ".", "..\\x", "../Other"})
        EXPECT_FALSE(
            m_manager->RenameDocument(1, QStringLiteral("Untitled 1"), QString::fromUtf8(name)))
            << name;
    // The row and the present name have to agree. A caller whose row number has gone out of date
    // then renames nothing, instead of the wrong document.
    EXPECT_FALSE(m_manager->RenameDocument(1, QStringLiteral("Nobody"), QStringLiteral("New")));
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("Create Document"), QStringLiteral("Untitled 1"),
                                    QStringLiteral("Other")}));

    QList<QVector<int>> changed;
    QObject::connect(m_model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex&, const QModelIndex&, const QVector<int>& roles) {
                         changed.append(roles);
                     });
    ASSERT_TRUE(
        m_manager->RenameDocument(1, QStringLiteral("Untitled 1"), QStringLiteral("Run A")));
    EXPECT_EQ(Data(1, 257).toString(), QStringLiteral("Run A"));
    EXPECT_TRUE(QFileInfo(Root() + QStringLiteral("/Run A")).isDir());
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/Untitled 1")));
    // The renamed document is the current one, so the model, the stored setting and the staging
    // path have to change with the folder. If one kept the old name, it would point at a folder
    // that is gone.
    EXPECT_EQ(m_model->CurrentDocumentName(), QStringLiteral("Run A"));
    EXPECT_EQ(ZSettings().value(QStringLiteral("CurrentDocument")).toString(),
              QStringLiteral("Run A"));
    EXPECT_EQ(GetExperimentStagingPath(), Root() + QStringLiteral("/Run A"));
    // One change, for the name role alone. The refused attempts came before the connection and are
    // not counted here.
    EXPECT_EQ(changed, QList<QVector<int>>{QVector<int>{257}});
}

TEST_F(ModelTest, TheSelectedDocumentsDescription)
{
    AddDocument(QStringLiteral("Other"));
    QDomDocument none;
    // With nothing selected, the current document is the one described.
    EXPECT_EQ(m_manager->GetSelectedDocumentDom(none), m_manager->CurrentDocument());
    EXPECT_EQ(none.documentElement().tagName(), QStringLiteral("SpectrometerExperiment"));

    ASSERT_TRUE(Select(2, true));
    QDomDocument other;
    EXPECT_EQ(m_manager->GetSelectedDocumentDom(other), m_model->DocumentAt(2));
    // AddDocument gave the description in this document's folder the same Name.
    EXPECT_EQ(other.documentElement().attribute(QStringLiteral("Name")), QStringLiteral("Other"));

    ASSERT_TRUE(Select(1, true));
    QDomDocument two;
    // With two selected there is no single answer: the result is null and the description passed
    // in stays empty.
    EXPECT_EQ(m_manager->GetSelectedDocumentDom(two), nullptr);
    EXPECT_TRUE(two.isNull());
}

TEST_F(ModelTest, ImportsComeFromTheDocumentsFolderAndAFailureLeavesNoTrace)
{
    const QString documents = Path(QStringLiteral("documents"));
    ASSERT_TRUE(TestSupport::WriteTestZip(
        documents + QStringLiteral("/Lab 3.lmx"),
        {{QStringLiteral("main.xml"), "<x/>", 8}, {QStringLiteral("data/Z_1.tmp"), "values", 8}}));
    // The capital extension must be listed like the small one. The second entry's name leads out
    // of the store, so the import has to fail as a whole, without keeping the description that
    // comes before it.
    ASSERT_TRUE(TestSupport::WriteTestZip(
        documents + QStringLiteral("/Bad.LMX"),
        {{QStringLiteral("main.xml"), "<x/>", 8}, {QStringLiteral("../../../escape"), "x", 8}}));
    ASSERT_TRUE(WriteFile(documents + QStringLiteral("/notes.txt"), "text"));
    ASSERT_TRUE(WriteFile(Path(QStringLiteral("outside.lmx")), "elsewhere"));
    QStringList names = m_manager->GetImportDocumentNames();
    // Sorted here, so the test does not depend on the order in which the folder is read.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Bad.LMX"), QStringLiteral("Lab 3.lmx")}));

    const QString staging = GetExperimentStagingPath();
    const QStringList before = Tree(Root());
    {
        TestSupport::LogCapture log;
        // A failed import is logged and not thrown: the call returns as usual, and the log is
        // where the failure is told.
        m_manager->ImportDomument(QStringLiteral("Bad.LMX"));
        EXPECT_TRUE(log.HasFragment(QStringLiteral("Import of Bad.LMX failed")));
    }
    // The file does exist one folder up, so what turns this away is the path in the name, not a
    // missing file.
    m_manager->ImportDomument(QStringLiteral("../outside.lmx"));
    m_manager->ImportDomument(QStringLiteral("missing.lmx"));
    EXPECT_EQ(GetExperimentStagingPath(), staging);
    EXPECT_EQ(Tree(Root()), before);
    EXPECT_EQ(m_model->rowCount(), 2);

    m_manager->ImportDomument(QStringLiteral("Lab 3.lmx"));
    // The second import of the same file keeps both, under names made as for copies.
    m_manager->ImportDomument(QStringLiteral("Lab 3.lmx"));
    EXPECT_TRUE(Names().contains(QStringLiteral("Lab 3")));
    EXPECT_TRUE(Names().contains(QStringLiteral("Lab 3 - Copy")));
    EXPECT_EQ(ReadFile(Root() + QStringLiteral("/Lab 3 - Copy/data/Z_1.tmp")),
              QByteArray("values"));
    // Importing adds to the store without making the new document current, so the staging path
    // stays where it was.
    EXPECT_EQ(GetExperimentStagingPath(), staging);
}

// An import judges the file's description as an open does, before anything is made for it:
// a description the application refuses, or one larger than any description may be, is never
// unpacked into the store.
TEST_F(ModelTest, AnImportJudgesTheDescriptionFirstAsAnOpenDoes)
{
    const QString documents = Path(QStringLiteral("documents"));
    // The limits are shared by the whole test program, so they have to be put back for the tests
    // that follow.
    const ContainerLimits saved = GetContainerLimits();
    // Used only for its deleter, which runs when the test is left, even through a failed ASSERT.
    // Any pointer that is not null would do; this one is never deleted.
    const std::unique_ptr<void, std::function<void(void*)>> restore(
        this, [saved](void*) { SetContainerLimits(saved); });
    ContainerLimits limits = saved;
    // The second description below has 3 + 1000 + 4 = 1007 bytes and is over the limit; the first
    // has 10 and is well under it.
    limits.descriptionBytes = 1000;
    SetContainerLimits(limits);
    const struct {
        const char* file;
        QByteArray description;
    } cases[] = {
        {"Refused.lmx", "<refused/>"},
        {"Huge.lmx", "<a>" + QByteArray(1000, ' ') + "</a>"},
    };
    QList<QByteArray> judged;
    // Notes each description it is given before judging it, so the list shows which files got this
    // far as well as which were refused.
    m_manager->checkDescription = [&](const QByteArray& mainXml) {
        judged.append(mainXml);
        if (mainXml.contains("refused"))
            throw FileException(FileException::kDescriptionTooDeep);
    };
    const QStringList before = Tree(Root());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(TestSupport::WriteTestZip(
            documents + QLatin1Char('/') + QString::fromLatin1(c.file),
            {{QStringLiteral("main.xml"), c.description, 8},
             {QStringLiteral("data/Z_1.tmp"), QByteArray(4000, 'v'), 8}}));
        TestSupport::LogCapture log;
        m_manager->ImportDomument(QString::fromLatin1(c.file));
        EXPECT_TRUE(log.HasFragment(QStringLiteral("Import of %1 failed").arg(c.file)));
        // Each archive also holds a value file, so an import that unpacked first and judged later
        // could leave something for this comparison to find.
        EXPECT_EQ(Tree(Root()), before);
        EXPECT_EQ(m_model->rowCount(), 2);
    }
    // Only the small description came to the check. The large one was turned away for its size,
    // before it was handed on.
    EXPECT_EQ(judged, QList<QByteArray>{QByteArray("<refused/>")});

    ASSERT_TRUE(TestSupport::WriteTestZip(documents + QStringLiteral("/Fine.lmx"),
                                          {{QStringLiteral("main.xml"), "<fine/>", 8}}));
    m_manager->ImportDomument(QStringLiteral("Fine.lmx"));
    EXPECT_TRUE(Names().contains(QStringLiteral("Fine")));
    // One more entry for one more import: the check runs once for a file that passes.
    EXPECT_EQ(judged, (QList<QByteArray>{QByteArray("<refused/>"), QByteArray("<fine/>")}));
}

} // namespace
} // namespace DocumentTests
