// The UDF conversion of databases made on the old server, backed up with its gbak and restored with
// the 4.0 gbak, as the migration does; converted through the data module on the real servers.
#include "convert/convert_database.h"
#include "convert/udf_removal.h"

#include "config/data_module.h"
#include "conversion_fixtures.h"
#include "server/fb_client.h"
#include "server/fb_connection.h"
#include "server/fb_error.h"
#include "server/fb_statement.h"
#include "server/fb_transaction.h"
#include "server/server_rules.h"
#include "test_servers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace marlo {
namespace {

namespace fs = std::filesystem;
using test::FirebirdTestServer;
using test::TestServers;

using Lines = std::vector<std::string>;

// The expectations pin the parse: the first component is the whole part, the second becomes a
// fraction by its digit count ("10" gives .10), and any third component is ignored, so 4.0.2 and
// 4.0.5 both read as 4.0.
TEST(ConversionEngineVersion, ReadsMinorDigitsAsTheFraction) {
    EXPECT_FLOAT_EQ(ConversionEngineVersion("4.0.2"), 4.0f);
    EXPECT_FLOAT_EQ(ConversionEngineVersion("4.0.5"), 4.0f);
    EXPECT_FLOAT_EQ(ConversionEngineVersion("3.0.12"), 3.0f);
    EXPECT_FLOAT_EQ(ConversionEngineVersion("2.5.9"), 2.5f);
    EXPECT_FLOAT_EQ(ConversionEngineVersion("5.1"), 5.1f);
    EXPECT_FLOAT_EQ(ConversionEngineVersion("4.10.1"), 4.1f);  // 10 / 100
    // A 3.x server, even with a large minor number, still compares below 4.0.
    EXPECT_LT(ConversionEngineVersion("3.9.0"), 4.0f);
    // Each malformed form must throw std::invalid_argument: an empty text, a lone major number,
    // non-digits, an empty component and a leading space; streaming `bad` names the input that
    // failed.
    for (const char* bad : {"", "4", "x.0.1", "4.x", "4..1", " 4.0"}) {
        EXPECT_THROW(ConversionEngineVersion(bad), std::invalid_argument) << bad;
    }
}

// The text is split on CRLF only, so a lone '\n' would stay inside a line and change the count of
// 66.
TEST(ReplacementFunctions, TextOfTheSevenFunctions) {
    const std::string text = ReplacementFunctionsText();
    Lines lines;
    // Each pass finds the next "\r\n" from `start`; when none is left the rest of the text becomes
    // the last line and the loop stops. Otherwise it steps past both break characters, so "a\r\nb"
    // gives "a" and "b".
    for (size_t start = 0;;) {
        const size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    // ASSERT rather than EXPECT, so that a shorter list stops the test before the fixed indexes
    // below are read.
    ASSERT_EQ(lines.size(), 66u);
    EXPECT_EQ(lines.front(), "SET TERM ^ ;");
    EXPECT_EQ(lines[2], "CREATE OR ALTER FUNCTION ltrim (");
    EXPECT_EQ(lines[11], "\tval varchar(255)");  // rtrim's parameter is indented with a TAB
    EXPECT_EQ(lines[27], "  return SubString(val FROM vfrom FOR (vto + 1 - vfrom));");
    EXPECT_EQ(lines[58], "  val varchar(32764) character set none");
    EXPECT_EQ(lines.back(), "SET TERM ; ^");
    // Searching for '\n' from size() - 2 covers the last two characters, where a trailing CRLF
    // would put its '\n'.
    EXPECT_EQ(text.find('\n', text.size() - 2), std::string::npos);  // no break after the last line

    // With another terminator, every caret is replaced: none is left, SET TERM names the new one,
    // and each function's END carries it before the blank line that separates the functions.
    const std::string other = ReplacementFunctionsText("#");
    EXPECT_EQ(other.find('^'), std::string::npos);
    EXPECT_EQ(other.substr(0, 12), "SET TERM # ;");
    EXPECT_NE(other.find("END#\r\n\r\nCREATE OR ALTER FUNCTION rtrim"), std::string::npos);
}

// The expectations show a fallback order. "^" is kept unless some text holds it, then "#", then
// "!!", and "#0#" once all of "^", "#", "!!", "@" and "&" occur somewhere in the texts.
TEST(ChooseTerminator, CaretUnlessATextHoldsIt) {
    EXPECT_EQ(ChooseTerminator({}), "^");
    EXPECT_EQ(ChooseTerminator({"AS BEGIN IF (a > b) THEN x = 1; END"}), "^");
    EXPECT_EQ(ChooseTerminator({"x", "AS BEGIN IF (a ^= b) THEN x = 1; END"}), "#");
    EXPECT_EQ(ChooseTerminator({"^<", "'#'"}), "!!");
    EXPECT_EQ(ChooseTerminator({"^ # !! @ &"}), "#0#");
}

// ---------------------------------------------------------------------------------------------------

const FirebirdTestServer& Old() {
    // Attach compares target_ with &Old(), so this relies on the accessor designating the same
    // object on every call.
    return TestServers::Get().oldServer;
}
const FirebirdTestServer& New() {
    return TestServers::Get().newServer;
}
const FirebirdTestServer& NoUdf() {
    // The target that cannot load UDF modules; the last test expects the server's "module name or
    // entrypoint could not be found" error from it.
    return TestServers::Get().newServerNoUdf;
}

// The fixture databases of the old server and their backups, made once for all tests.
struct Backups {
    std::string oldFolder;  // holds Marlo3000.fdb, the fixture database on the old server
    std::string main;       // backup of udf_database.sql
    std::string sright;     // backup of udf_sright.sql
    std::string late;       // backup of udf_database.sql with udf_late_failure.sql
};

// The function-local static is built by the lambda on the first call only, so the old server
// creates and backs up the three fixture databases once per test process, and every test restores
// from the same backup files. Each database is first built from its scripts on Old() and then
// backed up into the same folder.
const Backups& FixtureBackups() {
    static const Backups backups = [] {
        Backups b;
        b.oldFolder = test::MakeTestFolder("udf-old");
        // The name matches the one Restore uses, because the old-server test points configuration
        // 0 straight at oldFolder and the conversion finds the database there.
        const std::string mainDb = b.oldFolder + "/Marlo3000.fdb";
        test::CreateDatabaseFromFixture(Old(), mainDb, {"udf_database.sql"});
        b.main = b.oldFolder + "/udf_database.fbk";
        test::BackUpDatabase(mainDb, b.main);

        const std::string srightDb = b.oldFolder + "/sright.fdb";
        test::CreateDatabaseFromFixture(Old(), srightDb, {"udf_sright.sql"});
        b.sright = b.oldFolder + "/udf_sright.fbk";
        test::BackUpDatabase(srightDb, b.sright);

        const std::string lateDb = b.oldFolder + "/late.fdb";
        // The scripts run in list order, so the late fixture holds everything of the main one plus
        // what udf_late_failure.sql adds on top of it.
        test::CreateDatabaseFromFixture(Old(), lateDb, {"udf_database.sql", "udf_late_failure.sql"});
        b.late = b.oldFolder + "/udf_late_failure.fbk";
        test::BackUpDatabase(lateDb, b.late);
        return b;
    }();
    return backups;
}

// Values as text; numbers compared by value, since the built-in ABS of a NUMERIC gives "12.50" where
// the external one gave the DOUBLE PRECISION 12.5.
std::string Normalised(const FbField& field) {
    // Text first; for Integer and Double kinds, the text is parsed with strtod and printed again
    // with "%.10g". For example, "12.50" becomes 12.5, which prints as "12.5". Values that differ
    // only after ten significant digits therefore compare equal, large values take exponent form,
    // and text strtod cannot parse becomes 0.
    std::string text = field.AsString();
    if (field.GetKind() == FbField::Kind::Integer || field.GetKind() == FbField::Kind::Double) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.10g", std::strtod(text.c_str(), nullptr));
        text = buffer;
    }
    return text;
}

// Runs one statement in the caller's transaction and joins each fetched row with "|". With
// withNames, a header of column names is placed before the first row, and only when at least one
// row came back, so an empty result gives no lines at all.
Lines Rows(FbTransaction& transaction, const std::string& sql, bool withNames = false) {
    Lines rows;
    FbStatement query(transaction);
    query.SetSql(sql);
    query.Execute();
    while (query.Fetch()) {
        // The header is checked on each row, but it is written only while the list is still empty,
        // that is, once.
        if (withNames && rows.empty()) {
            std::string names;
            for (size_t i = 0; i < query.ColumnCount(); ++i) names += (i ? "|" : "") + query.Column(i).Name();
            rows.push_back(names);
        }
        std::string row;
        for (size_t i = 0; i < query.ColumnCount(); ++i) row += (i ? "|" : "") + Normalised(query.Column(i));
        rows.push_back(row);
    }
    return rows;
}

// Equal lists, or the first lines that differ.
::testing::AssertionResult SameLines(const Lines& actual, const Lines& expected) {
    // Lines are compared by index, so one extra line in the middle shifts everything after it. Up
    // to 20 differing indexes are reported, and a missing side shows as "(none)".
    if (actual == expected) return ::testing::AssertionSuccess();
    auto result = ::testing::AssertionFailure();
    int shown = 0;
    for (size_t i = 0; i < std::max(actual.size(), expected.size()) && shown < 20; ++i) {
        const std::string a = i < actual.size() ? actual[i] : "(none)";
        const std::string e = i < expected.size() ? expected[i] : "(none)";
        if (a == e) continue;
        result << "line " << i << ": got [" << a << "], expected [" << e << "]\n";
        ++shown;
    }
    return result;
}

// Splits on '\n' only, so a '\r' of CRLF text stays at the end of its line. Empty lines between
// breaks are kept, but a final break adds no empty entry: "a\nb\n" gives "a" and "b", and "" gives
// no lines.
Lines SplitLines(const std::string& text) {
    Lines lines;
    for (size_t start = 0; start < text.size();) {
        // Clamping npos to size() takes an unterminated last line whole; start then passes size()
        // and the loop ends.
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Each test restores a backup into a fresh folder on a chosen server, points configuration 0 of
// dm_ at it, and reads the database through client_ on attachments of its own that are closed
// before any conversion runs.
class UdfConversionTest : public ::testing::Test {
protected:
    // A restored copy of a fixture on the target server, as the global database of configuration 0.
    void Restore(const std::string& backup, const FirebirdTestServer& target) {
        // target_ is set first because Attach, the readers and TakeSnapshot all dereference it. A
        // test may call Restore again, which moves everything to a new folder and rewrites
        // configuration 0.
        target_ = &target;
        folder_ = test::MakeTestFolder("udf-conv");
        database_ = folder_ + "/Marlo3000.fdb";
        test::RestoreDatabase(target, backup, database_);
        UseConfiguration(target, folder_);
    }

    // Writes a minimal configuration file whose one server entry has a placeholder DATABASE_PATH,
    // then overrides configuration 0 with the target's credentials, address, port and folder, so
    // that ConvertDatabase(dm_, 0, ...) reaches this test's database.
    void UseConfiguration(const FirebirdTestServer& target, const std::string& folder) {
        const std::string configXml = folder + "/config.xml";
        // The temporary ofstream is destroyed at the end of the full expression, which flushes and
        // closes the file before LoadConfigurations reads it.
        std::ofstream(configXml) << "<vuvari7><configuration><servers><server NAME=\"Biuro\" SERVER_IP=\"127.0.0.1\" "
                                    "PROTOCOL=\"1\" DATABASE_PATH=\"/nie/ma\"/></servers></configuration></vuvari7>";
        dm_.LoadConfigurations(configXml, true);
        // `info` is a copy, so the overrides below only take effect through PutConfiguration.
        TConfigurationInfo info = dm_.GetConfiguration(0);
        info.User = target.user;
        info.Password = target.password;
        info.TargetServer = "127.0.0.1";
        info.TargetPort = std::to_string(target.port);
        info.TargetPath = folder + "/";
        dm_.PutConfiguration(0, info);
    }

    void Attach(FbConnection& connection) {
        // On the old server the attachment is used as is. On the others, the bind setting is run
        // in a short transaction committed at once, and it then applies to the rest of this
        // attachment.
        connection.Attach(target_->DatabaseName(database_), AttachParams(target_->user, target_->password));
        if (target_ == &Old()) return;
        // With the built-in ABS some view columns come out as NUMERIC(38, s), held in 128 bits that
        // this client library cannot read; the values are what matters here.
        FbTransaction transaction(connection);
        FbStatement bind(transaction);
        bind.SetSql("SET BIND OF INT128 TO LEGACY", false);
        bind.Execute();
        transaction.Commit();
    }

    // Query results and the metadata that must survive a conversion, read through a connection of
    // its own that is gone before the conversion starts.
    Lines Results() {
        // The connection is a local, so it is detached when Results returns; a conversion started
        // afterwards finds no attachment left from it.
        FbConnection connection(client_);
        Attach(connection);
        FbTransaction transaction(connection, ReadCommittedParams());
        Lines all;
        // Each block starts with a "== " title line holding the statement or label, so a
        // difference in the report shows which query it came from.
        auto add = [&](const std::string& title, const Lines& rows) {
            all.push_back("== " + title);
            all.insert(all.end(), rows.begin(), rows.end());
        };
        // Data read through tables, views and procedures, including objects that use the UDF only
        // through other objects. Executing a procedure yields its output parameters as one row.
        for (const char* sql :
             {"SELECT * FROM TOWARY ORDER BY ID", "SELECT * FROM V_CENY ORDER BY ID",
              "SELECT * FROM V_KOLUMNY ORDER BY KOD", "SELECT * FROM V_TANIE ORDER BY ID",
              "SELECT * FROM V_TEKSTY ORDER BY ID", "SELECT * FROM V_LISTA ORDER BY ID", "SELECT * FROM P_LISTA",
              // MNOZNIK left to its default
              "EXECUTE PROCEDURE P_OBLICZ(12.345, -2.5, 'opis', 'Nazwa', 3, 'notatka')",
              "EXECUTE PROCEDURE P_WOLA(-7.5)",
              // Reached only through other objects.
              "SELECT * FROM V_CENY_WYZSZE ORDER BY ID", "SELECT * FROM V_CENY_NAJWYZSZA",
              "SELECT * FROM V_CENY_ZESTAWIENIE ORDER BY ID", "SELECT * FROM V_POLOWY ORDER BY ID",
              "SELECT * FROM V_WSZYSTKO ORDER BY ID", "EXECUTE PROCEDURE P_SUMA_CEN",
              "SELECT * FROM ZAMOWIENIA ORDER BY ID"}) {
            // Headers are included, so a recreated view whose column names or order differ shows
            // up as a difference.
            add(sql, Rows(transaction, sql, true));
        }
        // Computed columns keep their types and places; views their column names; procedures their
        // parameters; triggers their tables, events, places and states; domains their checks.
        add("table columns",
            Rows(transaction,
                 "SELECT rf.RDB$FIELD_NAME, f.RDB$FIELD_TYPE, Coalesce(f.RDB$FIELD_SUB_TYPE, 0), f.RDB$FIELD_SCALE, "
                 "Coalesce(f.RDB$FIELD_PRECISION, 0), "
                 "f.RDB$COMPUTED_SOURCE FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = "
                 "rf.RDB$FIELD_SOURCE "
                 "WHERE rf.RDB$RELATION_NAME = 'TOWARY' ORDER BY rf.RDB$FIELD_POSITION"));
        add("view columns",
            Rows(transaction,
                 "SELECT rf.RDB$RELATION_NAME, rf.RDB$FIELD_NAME, r.RDB$VIEW_SOURCE FROM RDB$RELATION_FIELDS rf "
                 "JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME = rf.RDB$RELATION_NAME "
                 "WHERE r.RDB$VIEW_BLR IS NOT NULL AND r.RDB$SYSTEM_FLAG = 0 "
                 "ORDER BY 1, rf.RDB$FIELD_POSITION"));
        // IIF blanks domain names that start with RDB$, so engine-generated domains of recreated
        // parameters do not count; named domains still must match.
        add("parameters",
            Rows(transaction,
                 "SELECT p.RDB$PROCEDURE_NAME, p.RDB$PARAMETER_NAME, p.RDB$PARAMETER_TYPE, Coalesce(p.RDB$NULL_FLAG, "
                 "0), "
                 "p.RDB$DEFAULT_SOURCE, p.RDB$COLLATION_ID, p.RDB$PARAMETER_MECHANISM, "
                 "IIF(p.RDB$FIELD_SOURCE STARTING WITH 'RDB$', '', p.RDB$FIELD_SOURCE), f.RDB$FIELD_TYPE, "
                 "Coalesce(f.RDB$FIELD_SUB_TYPE, 0), Coalesce(f.RDB$FIELD_PRECISION, 0), f.RDB$FIELD_SCALE, "
                 "f.RDB$CHARACTER_LENGTH, "
                 "f.RDB$CHARACTER_SET_ID, f.RDB$COLLATION_ID FROM RDB$PROCEDURE_PARAMETERS p "
                 "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = p.RDB$FIELD_SOURCE WHERE p.RDB$SYSTEM_FLAG = 0 "
                 "ORDER BY 1, 3, p.RDB$PARAMETER_NUMBER"));
        add("procedures", Rows(transaction,
                               "SELECT RDB$PROCEDURE_NAME, RDB$PROCEDURE_TYPE, RDB$PROCEDURE_SOURCE "
                               "FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1"));
        add("triggers", Rows(transaction,
                             "SELECT RDB$TRIGGER_NAME, RDB$RELATION_NAME, RDB$TRIGGER_TYPE, RDB$TRIGGER_SEQUENCE, "
                             "RDB$TRIGGER_INACTIVE, RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS "
                             "WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1"));
        // Only counts per table and trigger type are compared, so the trigger names the engine
        // gives these triggers do not matter.
        add("check triggers", Rows(transaction,
                                   "SELECT RDB$RELATION_NAME, RDB$TRIGGER_TYPE, COUNT(*) FROM RDB$TRIGGERS "
                                   "WHERE RDB$SYSTEM_FLAG = 5 GROUP BY 1, 2 ORDER BY 1, 2"));
        add("domain",
            Rows(transaction, "SELECT RDB$VALIDATION_SOURCE FROM RDB$FIELDS WHERE RDB$FIELD_NAME = 'D_KWOTA'"));
        // CHECK constraints keep their names (INTEG_n too), tables, events and conditions; their
        // triggers' names are the engine's business.
        add("check constraints",
            Rows(transaction,
                 "SELECT rc.RDB$CONSTRAINT_NAME, rc.RDB$RELATION_NAME, t.RDB$TRIGGER_TYPE, t.RDB$TRIGGER_SOURCE "
                 "FROM RDB$RELATION_CONSTRAINTS rc "
                 "JOIN RDB$CHECK_CONSTRAINTS cc ON cc.RDB$CONSTRAINT_NAME = rc.RDB$CONSTRAINT_NAME "
                 "JOIN RDB$TRIGGERS t ON t.RDB$TRIGGER_NAME = cc.RDB$TRIGGER_NAME "
                 "WHERE rc.RDB$CONSTRAINT_TYPE = 'CHECK' ORDER BY 1, 3"));
        return all;
    }

    // What triggers, checks and procedures do, each tried in a transaction that is rolled back.
    Lines Behaviour() {
        // Each attempt runs its statements and then the check query in one new transaction, and
        // records the check rows joined by ";". If any statement or the check raises an FbError,
        // the attempt records "rejected" instead. The rollback afterwards keeps the attempts from
        // seeing each other's changes and leaves the data as restored.
        FbConnection connection(client_);
        Attach(connection);
        Lines seen;
        auto attempt = [&](const std::string& title, const std::vector<std::string>& statements,
                           const std::string& check) {
            FbTransaction transaction(connection, ReadCommittedParams());
            std::string outcome = title + ": ";
            try {
                for (const std::string& sql : statements) {
                    FbStatement statement(transaction);
                    statement.SetSql(sql);
                    statement.Execute();
                }
                // The check runs in the same transaction, so it sees the uncommitted changes of
                // the statements above.
                for (const std::string& row : Rows(transaction, check)) outcome += row + ";";
            } catch (const FbError&) {
                outcome += "rejected";
            }
            transaction.Rollback();
            seen.push_back(outcome);
        };
        const std::string inserted = "SELECT NAZWA, MARZA, ILOSC FROM TOWARY WHERE ID = 10";
        const std::string history = "SELECT TOWAR, WARTOSC FROM HISTORIA ORDER BY TOWAR, WARTOSC";
        // The expected "Nowy|6|3" shows the padded name trimmed and a MARZA equal to CENA 10 minus
        // KOSZT 4.
        attempt("insert", {"INSERT INTO TOWARY (ID, NAZWA, CENA, KOSZT, ILOSC) VALUES (10, '  Nowy  ', 10, 4, 3)"},
                inserted);
        attempt("history",
                {"INSERT INTO TOWARY (ID, NAZWA, CENA, KOSZT, ILOSC) VALUES (10, 'x', -10, 4, 0)",
                 "UPDATE TOWARY SET CENA = -20 WHERE ID = 2"},
                history);
        // The same delete is tried on two rows: the first is expected to be rejected, and the
        // second is expected to go through, leaving a count of 2.
        attempt("delete in stock", {"DELETE FROM TOWARY WHERE ID = 1"}, "SELECT COUNT(*) FROM TOWARY");
        attempt("delete empty", {"DELETE FROM TOWARY WHERE ID = 2"}, "SELECT COUNT(*) FROM TOWARY");
        attempt("domain check", {"INSERT INTO TOWARY (ID, NAZWA, CENA, KOSZT, ILOSC) VALUES (11, 'x', 200000, 1, 0)"},
                "SELECT COUNT(*) FROM TOWARY");
        attempt("check option", {"INSERT INTO V_TANIE (ID, NAZWA, CENA, KOSZT) VALUES (12, 'x', 5000, 1)"},
                "SELECT COUNT(*) FROM TOWARY");
        attempt("within check option", {"INSERT INTO V_TANIE (ID, NAZWA, CENA, KOSZT) VALUES (12, 'x', 50, 1)"},
                "SELECT COUNT(*) FROM TOWARY");
        attempt("procedure", {"EXECUTE PROCEDURE P_BEZ_PARAMETROW"}, "SELECT N FROM LICZNIK");
        // No statements: only the attachment's ON CONNECT trigger has set the context variable
        // that the check reads.
        attempt("on connect", {}, "SELECT rdb$get_context('USER_SESSION', 'POLACZENIE') FROM RDB$DATABASE");
        // Through other objects: a trigger reading a view, CHECK constraints of tables, a view's trigger.
        const std::string orders = "SELECT ID, WARTOSC FROM ZAMOWIENIA ORDER BY ID";
        attempt("order value", {"INSERT INTO ZAMOWIENIA (ID, TOWAR, ILOSC) VALUES (2, 2, 4)"}, orders);
        attempt("order check", {"INSERT INTO ZAMOWIENIA (ID, TOWAR, ILOSC) VALUES (3, 2, -4000)"}, orders);
        attempt("unnamed check", {"INSERT INTO ZAMOWIENIA (ID, TOWAR, ILOSC, WARTOSC) VALUES (4, 99, 1, -2000000)"},
                orders);
        attempt("within unnamed check",
                {"INSERT INTO ZAMOWIENIA (ID, TOWAR, ILOSC, WARTOSC) VALUES (4, 99, 1, -20000)"}, orders);
        attempt("computed column check",
                {"INSERT INTO TOWARY (ID, NAZWA, CENA, KOSZT, ILOSC) VALUES (13, 'x', 1, 1, 200000)"},
                "SELECT COUNT(*) FROM TOWARY");
        // Updating through the view fires its triggers. The check reads both the table and
        // LICZNIK, so effects on either one are recorded.
        attempt("view triggers", {"UPDATE V_CENY_WYZSZE SET NAZWA = 'zmiana' WHERE ID = 1"},
                "SELECT t.ID, t.UWAGI, l.N FROM TOWARY t CROSS JOIN LICZNIK l ORDER BY t.ID");
        return seen;
    }

    // Everything the system tables hold about the user's objects, to see that nothing changed.
    Lines Metadata() {
        // Rows come without headers, block after block in the order of the queries. The function
        // query includes RDB$MODULE_NAME, so an external function added back or dropped by a
        // second run shows up.
        FbConnection connection(client_);
        Attach(connection);
        FbTransaction transaction(connection, ReadCommittedParams());
        Lines all;
        for (const char* sql :
             {"SELECT RDB$RELATION_NAME, RDB$VIEW_SOURCE FROM RDB$RELATIONS ORDER BY 1",
              "SELECT RDB$FIELD_NAME, RDB$COMPUTED_SOURCE, RDB$VALIDATION_SOURCE FROM RDB$FIELDS ORDER BY 1",
              "SELECT RDB$RELATION_NAME, RDB$FIELD_NAME, RDB$FIELD_POSITION, RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS "
              "ORDER BY 1, 2",
              "SELECT RDB$TRIGGER_NAME, RDB$TRIGGER_TYPE, RDB$TRIGGER_INACTIVE, RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS "
              "ORDER BY 1",
              "SELECT RDB$PROCEDURE_NAME, RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES ORDER BY 1",
              "SELECT RDB$FUNCTION_NAME, RDB$MODULE_NAME, RDB$FUNCTION_SOURCE FROM RDB$FUNCTIONS ORDER BY 1",
              "SELECT RDB$DEPENDENT_NAME, RDB$DEPENDED_ON_NAME, RDB$FIELD_NAME, RDB$DEPENDENT_TYPE FROM "
              "RDB$DEPENDENCIES "
              "ORDER BY 1, 2, 3, 4"}) {
            const Lines rows = Rows(transaction, sql);
            all.insert(all.end(), rows.begin(), rows.end());
        }
        return all;
    }

    // One statement on a fresh attachment, without a header line.
    Lines Query(const std::string& sql) {
        FbConnection connection(client_);
        Attach(connection);
        FbTransaction transaction(connection, ReadCommittedParams());
        return Rows(transaction, sql);
    }

    // Every row of the system tables that a conversion writes to, sorted; with isql's extract, the
    // results and the behaviour, what "the database is as it was" means.
    Lines SystemTables() {
        // Every column of every row is compared, identifiers included. Each line carries its table
        // name, and the lines are sorted, so the order in which the engine returns rows does not
        // matter.
        FbConnection connection(client_);
        Attach(connection);
        FbTransaction transaction(connection, ReadCommittedParams());
        Lines all;
        for (const char* table :
             {"RDB$RELATIONS", "RDB$RELATION_FIELDS", "RDB$FIELDS", "RDB$FORMATS", "RDB$TRIGGERS",
              "RDB$TRIGGER_MESSAGES", "RDB$PROCEDURES", "RDB$PROCEDURE_PARAMETERS", "RDB$FUNCTIONS",
              "RDB$FUNCTION_ARGUMENTS", "RDB$DEPENDENCIES", "RDB$RELATION_CONSTRAINTS", "RDB$CHECK_CONSTRAINTS",
              "RDB$VIEW_RELATIONS", "RDB$USER_PRIVILEGES", "RDB$SECURITY_CLASSES", "RDB$INDICES",
              "RDB$INDEX_SEGMENTS", "RDB$GENERATORS", "RDB$EXCEPTIONS"}) {
            for (const std::string& row : Rows(transaction, std::string("SELECT * FROM ") + table)) {
                all.push_back(std::string(table) + ": " + row);
            }
        }
        std::sort(all.begin(), all.end());
        return all;
    }

    // The four views that ExpectUnchanged compares one by one.
    struct Snapshot {
        Lines extract, systemTables, results, behaviour;
    };
    Snapshot TakeSnapshot() {
        // A braced initialiser is evaluated left to right, so the isql extract is taken first and
        // the three readers then attach one after another.
        return Snapshot{SplitLines(test::ExtractMetadata(*target_, database_)), SystemTables(), Results(),
                        Behaviour()};
    }
    void ExpectUnchanged(const Snapshot& before) {
        const Snapshot after = TakeSnapshot();
        // Without this bound, an empty extract on both sides would pass the comparison trivially.
        EXPECT_GT(before.extract.size(), 100u);
        EXPECT_TRUE(SameLines(after.extract, before.extract));
        EXPECT_TRUE(SameLines(after.systemTables, before.systemTables));
        EXPECT_TRUE(SameLines(after.results, before.results));
        EXPECT_TRUE(SameLines(after.behaviour, before.behaviour));
    }

    // client_ is declared before dm_, and members are initialised in declaration order, so dm_
    // gets a constructed client.
    FbClient client_;
    TdmMain dm_{client_};
    // Stays null until Restore, or a test, sets it; Attach dereferences it.
    const FirebirdTestServer* target_ = nullptr;
    std::string folder_;
    std::string database_;
};

TEST_F(UdfConversionTest, RecreatesEveryDependentObjectAsItWas) {
    // Results and behaviour are recorded before the conversion, under the old UDFs, and serve as
    // the standard the converted database must meet.
    Restore(FixtureBackups().main, New());
    const Lines results = Results();
    const Lines behaviour = Behaviour();
    // What the fixture does under the old UDFs, so that "the same after" means something.
    EXPECT_EQ(behaviour,
              (Lines{"insert: Nowy|6|3;", "history: 1|125;2|30;2|200;3|8000;10|100;", "delete in stock: rejected",
                     "delete empty: 2;", "domain check: rejected", "check option: rejected", "within check option: 4;",
                     "procedure: 5;", "on connect: 7;", "order value: 1|50;2|12;", "order check: rejected",
                     "unnamed check: rejected", "within unnamed check: 1|50;4|-20000;",
                     "computed column check: rejected",
                     "view triggers: 1|zmiana|1;2||1;3|trzeci|1;"}));
    // One expected row also checks the normalisation: values such as 12.5 and 2.25 print without
    // trailing zeros.
    ASSERT_NE(std::find(results.begin(), results.end(),
                        "1|Śruba|12.5|3|10.25|2.25|5|2023-01-31 10:00:00.0000|12.5|7.25|pierwszy"),
              results.end())
        << ::testing::PrintToString(results);

    MessageList messages;
    // Configuration 0, no company (-1), the global database. The old-server test passes 99 with
    // kCompanyDatabase and expects F00099.fdb in the message, so the third argument chooses the
    // company file.
    ASSERT_TRUE(ConvertDatabase(dm_, 0, -1, messages, kGlobalDatabase)) << ::testing::PrintToString(messages);
    EXPECT_EQ(messages, (MessageList{"Baza została skonwertowana.", ""}));
    // The data module's own connection must be closed again after a successful conversion.
    EXPECT_FALSE(dm_.dbMarlo.Connected());

    EXPECT_TRUE(SameLines(Results(), results));
    EXPECT_TRUE(SameLines(Behaviour(), behaviour));
    // A non-null module name marks an external function; none may remain.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM RDB$FUNCTIONS WHERE RDB$MODULE_NAME IS NOT NULL"), Lines{"0"});
    // Functions with BLR are the PSQL ones, which are exactly the seven replacements.
    EXPECT_EQ(Query("SELECT Trim(RDB$FUNCTION_NAME) FROM RDB$FUNCTIONS WHERE RDB$SYSTEM_FLAG = 0 AND RDB$FUNCTION_BLR "
                    "IS NOT NULL "
                    "ORDER BY 1"),
              (Lines{"ADDDAY", "ADDMONTH", "ADDYEAR", "LTRIM", "RTRIM", "STRLEN", "SUBSTR"}));
    // IS DISTINCT FROM 1 catches both 0 and NULL, so any recreated procedure or trigger that the
    // engine did not mark valid would be listed.
    EXPECT_EQ(Query("SELECT RDB$PROCEDURE_NAME FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0 AND RDB$VALID_BLR IS "
                    "DISTINCT FROM 1 "
                    "UNION ALL SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0 AND "
                    "RDB$VALID_BLR IS DISTINCT FROM 1"),
              Lines{});

    // A second run finds nothing to do and changes nothing.
    const Lines metadata = Metadata();
    messages.clear();
    // Same configuration, same arguments; the expected message differs from the first run's.
    EXPECT_TRUE(ConvertDatabase(dm_, 0, -1, messages, kGlobalDatabase));
    EXPECT_EQ(messages, (MessageList{"Baza nie wymaga konwersji.", ""}));
    EXPECT_TRUE(SameLines(Metadata(), metadata));
}

// Indexes of script entries: the first at or after `from` that holds the text.
size_t IndexOf(const Lines& script, const std::string& text, size_t from = 0) {
    // Matches substrings, scanning forward from `from`. When nothing matches, it records a failure
    // and returns script.size(), so index comparisons that follow still run against that size.
    for (size_t i = from; i < script.size(); ++i) {
        if (script[i].find(text) != std::string::npos) return i;
    }
    ADD_FAILURE() << "no entry holds: " << text;
    return script.size();
}

TEST_F(UdfConversionTest, ScriptHandlesEachObjectOnceInDependencyOrderInOneTransaction) {
    // Here the conversion object is driven directly, on the test's own attachment and transaction,
    // in the order Load, Load, Build.
    Restore(FixtureBackups().main, New());
    FbConnection connection(client_);
    connection.Attach(New().DatabaseName(database_), AttachParams(New().user, New().password));
    FbTransaction transaction(connection, ReadCommittedParams());
    MessageList messages;
    TQ7UsuwanieUdf conversion(connection, transaction, messages);
    EXPECT_FLOAT_EQ(conversion.EngineVersion(), 4.0f);
    // Eight external functions exist in the fixture, yet the loaded list holds only ABS.
    EXPECT_EQ(conversion.ExternalFunctionCount(), 8);
    conversion.LoadUdfList();
    conversion.LoadDependentObjects();
    ASSERT_EQ(conversion.Udfs().size(), 1u);
    EXPECT_EQ(conversion.Udfs()[0].Nazwa, "ABS");
    // TOWARY_BD compares with "^=".
    EXPECT_EQ(conversion.Terminator(), "#");

    // One script entry can span several lines joined by CRLF. count therefore matches whole
    // entries, and IndexOf matches parts of them.
    const Lines script = conversion.BuildScript();
    auto count = [&script](const std::string& text) { return std::count(script.begin(), script.end(), text); };
    // Exactly one drop each, even for objects reachable from the UDF by several dependency paths.
    for (const char* drop :
         {"DROP VIEW V_CENY;", "DROP VIEW V_KOLUMNY;", "DROP VIEW V_TANIE;", "DROP TRIGGER TOWARY_BI;",
          "DROP TRIGGER TOWARY_BU5;", "DROP TRIGGER TOWARY_AUI;", "DROP TRIGGER TOWARY_BD;",
          "DROP TRIGGER TR_POLACZENIE;", "ALTER DOMAIN D_KWOTA DROP CONSTRAINT;",
          // reached through other objects, some by several paths
          "DROP VIEW V_CENY_WYZSZE;", "DROP VIEW V_CENY_NAJWYZSZA;", "DROP VIEW V_CENY_ZESTAWIENIE;",
          "DROP VIEW V_POLOWY;", "DROP VIEW V_WSZYSTKO;", "DROP TRIGGER ZAMOWIENIA_BI;",
          "DROP TRIGGER V_CENY_WYZSZE_BU;", "DROP TRIGGER V_CENY_WYZSZE_AU;",
          "ALTER TABLE ZAMOWIENIA DROP CONSTRAINT CHK_ZAMOWIENIA_ILOSC;",
          "ALTER TABLE TOWARY DROP CONSTRAINT CHK_TOWARY_POLOWA;"}) {
        EXPECT_EQ(count(drop), 1) << drop;
    }
    // No CHECK trigger is dropped on its own; CHECK constraints are removed through ALTER TABLE.
    EXPECT_EQ(std::count_if(script.begin(), script.end(),
                            [](const std::string& s) { return s.find("DROP TRIGGER CHECK_") != std::string::npos; }),
              0);
    // The unnamed CHECK constraint keeps the engine's name for it.
    EXPECT_EQ(std::count_if(script.begin(), script.end(),
                            [](const std::string& s) {
                                return s.starts_with("ALTER TABLE ZAMOWIENIA ADD CONSTRAINT INTEG_") &&
                                       s.ends_with(" CHECK (abs(WARTOSC) < 1000000);");
                            }),
              1);
    // Two matches: once emptied among the removals, and once in full among the recreations.
    EXPECT_EQ(std::count_if(script.begin(), script.end(),
                            [](const std::string& s) {
                                return s.find("CREATE OR ALTER PROCEDURE P_SUMA_CEN\r\n") != std::string::npos;
                            }),
              2);  // emptied and restored

    // Layout: removals, the functions, the drops, the recreations, and one COMMIT at the end.
    ASSERT_GE(script.size(), 12u);
    EXPECT_EQ(count("COMMIT;"), 1);
    EXPECT_EQ(script.back(), "COMMIT;");
    // A blank entry comes before the single closing COMMIT.
    EXPECT_EQ(script[script.size() - 2], "");
    EXPECT_EQ(script.front(), "/*------------------- usuwanie obiektów -------------------*/");
    const size_t functions = IndexOf(script, "CREATE OR ALTER FUNCTION ltrim");
    ASSERT_LT(functions, script.size());
    // The replacement functions form one entry, written with the chosen terminator.
    EXPECT_EQ(script[functions], ReplacementFunctionsText("#"));
    EXPECT_EQ(Lines(script.begin() + functions - 3, script.begin() + functions),
              (Lines{"", "",
                     "/*------------------- robimy tylko wrappery do niektórych funkcji,\r\n"
                     "                      gdyż nie ma jak bezpiecznie przerobić\r\n"
                     "                      kodu wszelkich zależnych ------------*/"}));
    // After the functions entry come seven entries: blanks, a header, the drop of ABS, blanks, and
    // the recreation header. That makes recreations below the index of that last header.
    EXPECT_EQ(Lines(script.begin() + functions + 1, script.begin() + functions + 8),
              (Lines{"", "", "/*------------------- kasowanie UDF-ów --------------------*/",
                     "DROP EXTERNAL FUNCTION ABS;", "", "",
                     "/*------------------- regenerowanie obiektów --------------*/"}));
    const size_t recreations = functions + 7;

    // Removals: every procedure is emptied first (and before any domain check goes); then whatever
    // uses an object goes before it.
    const size_t firstOther = IndexOf(script, "DROP ");
    // Index 0 is the removal header, and functions - 3 is the first blank before the functions
    // header, so the loop covers exactly the removal entries.
    for (size_t i = 1; i < functions - 3; ++i) {
        const bool procedure = script[i].find("CREATE OR ALTER PROCEDURE") != std::string::npos;
        EXPECT_EQ(procedure, i < firstOther) << script[i];
    }
    auto removed = [&](const std::string& text) { return IndexOf(script, text); };
    EXPECT_LT(removed("DROP VIEW V_CENY_NAJWYZSZA;"), removed("DROP VIEW V_CENY_WYZSZE;"));
    EXPECT_LT(removed("DROP VIEW V_CENY_ZESTAWIENIE;"), removed("DROP VIEW V_CENY_WYZSZE;"));
    EXPECT_LT(removed("DROP TRIGGER V_CENY_WYZSZE_BU;"), removed("DROP VIEW V_CENY_WYZSZE;"));
    EXPECT_LT(removed("DROP TRIGGER V_CENY_WYZSZE_AU;"), removed("DROP VIEW V_CENY_WYZSZE;"));
    EXPECT_LT(removed("DROP VIEW V_CENY_WYZSZE;"), removed("DROP VIEW V_CENY;"));
    EXPECT_LT(removed("DROP TRIGGER ZAMOWIENIA_BI;"), removed("DROP VIEW V_CENY;"));
    for (const char* user : {"DROP VIEW V_POLOWY;", "DROP VIEW V_WSZYSTKO;", "DROP CONSTRAINT CHK_TOWARY_POLOWA;"}) {
        // "  DROP POLOWA", with its leading spaces, sits inside a multi-line entry; every user of
        // the POLOWA column must be removed before that column is dropped.
        EXPECT_LT(removed(user), removed("  DROP POLOWA")) << user;
    }

    // Recreations: what is used comes first, the table's columns back in their places before the view
    // of the whole table, procedures last.
    auto created = [&](const std::string& text) { return IndexOf(script, text, recreations); };
    EXPECT_LT(created("CREATE VIEW V_CENY ("), created("CREATE VIEW V_CENY_WYZSZE ("));
    EXPECT_LT(created("CREATE VIEW V_CENY_WYZSZE ("), created("CREATE VIEW V_CENY_NAJWYZSZA ("));
    EXPECT_LT(created("CREATE VIEW V_CENY_WYZSZE ("), created("CREATE VIEW V_CENY_ZESTAWIENIE ("));
    EXPECT_LT(created("CREATE VIEW V_CENY_WYZSZE ("), created("CREATE TRIGGER V_CENY_WYZSZE_BU"));
    EXPECT_LT(created("CREATE VIEW V_CENY_WYZSZE ("), created("CREATE TRIGGER V_CENY_WYZSZE_AU"));
    EXPECT_LT(created("CREATE VIEW V_CENY ("), created("CREATE TRIGGER ZAMOWIENIA_BI"));
    // The column must be back at position 4 before the view of the whole table and the POLOWA
    // check are created.
    EXPECT_LT(created("ALTER TABLE TOWARY ALTER POLOWA POSITION 4;"), created("CREATE VIEW V_WSZYSTKO ("));
    EXPECT_LT(created("ALTER TABLE TOWARY ALTER POLOWA POSITION 4;"), created("CHECK (POLOWA < 50000)"));
    const size_t firstProcedure = created("CREATE OR ALTER PROCEDURE");
    // From the first recreated procedure up to the closing COMMIT, only procedures and blank
    // entries may appear.
    for (size_t i = firstProcedure; i + 1 < script.size(); ++i) {
        EXPECT_TRUE(script[i].empty() || script[i].find("CREATE OR ALTER PROCEDURE") != std::string::npos)
            << script[i];
    }
}

TEST_F(UdfConversionTest, OldServerAndMissingDatabaseNeedNoConversion) {
    // No restore: configuration 0 points at the old server's own fixture folder, whose database
    // this test only reads.
    target_ = &Old();
    folder_ = FixtureBackups().oldFolder;
    database_ = folder_ + "/Marlo3000.fdb";
    UseConfiguration(Old(), folder_);
    const Lines metadata = Metadata();
    MessageList messages;
    EXPECT_TRUE(ConvertDatabase(dm_, 0, -1, messages, kGlobalDatabase));
    EXPECT_EQ(messages, (MessageList{"Baza nie wymaga konwersji.", ""}));
    EXPECT_TRUE(SameLines(Metadata(), metadata));

    // A company database that is not there, a configuration that is not there.
    messages.clear();
    // The company database is missing, so one message naming its file name is expected.
    EXPECT_FALSE(ConvertDatabase(dm_, 0, 99, messages, kCompanyDatabase));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("F00099.fdb"), std::string::npos) << messages[0];
    // Only one configuration is loaded, so index 5 fails. messages was not cleared, so a size of 2
    // means exactly one more message.
    EXPECT_FALSE(ConvertDatabase(dm_, 5, -1, messages, kGlobalDatabase));
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_FALSE(dm_.dbMarlo.Connected());
}

// A UDF with no built-in of its name: the recreation of the view that uses it fails after nearly
// everything else was recreated, and everything is rolled back.
TEST_F(UdfConversionTest, LateFailureLeavesTheDatabaseAsItWas) {
    // This fixture adds the view V_KONCOWKI, which reads SRIGHT and, through other views, ABS.
    Restore(FixtureBackups().late, New());
    {
        // Kept in a block so the conversion object's attachment is gone before the snapshot and
        // the conversion below.
        FbConnection connection(client_);
        Attach(connection);
        FbTransaction transaction(connection, ReadCommittedParams());
        MessageList messages;
        TQ7UsuwanieUdf conversion(connection, transaction, messages);
        conversion.LoadUdfList();
        conversion.LoadDependentObjects();
        // Everything removed, both UDFs dropped, the chain of views it reads recreated before it.
        const Lines script = conversion.BuildScript();
        // The failing statement comes after SRIGHT is dropped and after the chain of views it
        // reads is recreated, so a late failure must undo nearly the whole script.
        const size_t failing = IndexOf(script, "CREATE VIEW V_KONCOWKI (");
        EXPECT_GT(failing, IndexOf(script, "DROP EXTERNAL FUNCTION SRIGHT;"));
        EXPECT_GT(failing, IndexOf(script, "CREATE VIEW V_CENY_NAJWYZSZA ("));
    }
    const Snapshot before = TakeSnapshot();

    MessageList messages;
    EXPECT_FALSE(ConvertDatabase(dm_, 0, -1, messages, kGlobalDatabase));
    // Three messages: the server's error with "\nInstrukcja: " and the failing statement, the
    // rollback notice, and an empty line.
    ASSERT_EQ(messages.size(), 3u) << ::testing::PrintToString(messages);
    EXPECT_NE(messages[0].find("Function unknown"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("SRIGHT"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("\nInstrukcja: CREATE VIEW V_KONCOWKI (ID, KONCOWKA, NAJWYZSZA) AS"), std::string::npos)
        << messages[0];
    EXPECT_EQ(messages[1], "Info: zmiany w bazie zostały wycofane, baza pozostała bez zmian.");
    EXPECT_EQ(messages[2], "");
    EXPECT_FALSE(dm_.dbMarlo.Connected());
    // Every view is compared: extract, all system-table rows, results and behaviour.
    ExpectUnchanged(before);
}

// Another attachment reads a view that the conversion must drop: the conversion waits for the lock
// no longer than its timeout, then fails and leaves the database as it was; once the reader is gone,
// it converts.
TEST_F(UdfConversionTest, ObjectInUseElsewhereFailsAfterTheLockTimeout) {
    Restore(FixtureBackups().main, New());
    // The snapshot is taken before the reader attaches, so its own connections are closed again by
    // then.
    const Snapshot before = TakeSnapshot();
    MessageList messages;
    {
        // An open cursor on V_CENY keeps the view in use for as long as this block runs. Leaving
        // the block detaches the reader before the retry below.
        FbConnection reader(client_);
        Attach(reader);
        FbTransaction transaction(reader, ReadCommittedParams());
        FbStatement query(transaction);
        query.SetSql("SELECT * FROM V_CENY ORDER BY ID");
        query.Execute();
        ASSERT_TRUE(query.Fetch());

        // Timed with the steady clock. The lower bound allows half a second of slack; the upper
        // bound allows a generous margin for the rollback.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(ConvertDatabase(dm_, 0, -1, messages, kGlobalDatabase));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(seconds, kConversionLockTimeoutSeconds - 0.5);
        EXPECT_LT(seconds, kConversionLockTimeoutSeconds + 30.0);
    }
    ASSERT_EQ(messages.size(), 3u) << ::testing::PrintToString(messages);
    // The engine takes the view's lock when the transaction commits.
    EXPECT_NE(messages[0].find("lock time-out on wait transaction"), std::string::npos) << messages[0];
    // The failing statement is the script's COMMIT, not the DROP VIEW.
    EXPECT_NE(messages[0].find("object VIEW \"V_CENY\" is in use\nInstrukcja: COMMIT"), std::string::npos)
        << messages[0];
    EXPECT_EQ(messages[1], "Info: zmiany w bazie zostały wycofane, baza pozostała bez zmian.");
    EXPECT_EQ(messages[2], "");
    ExpectUnchanged(before);

    messages.clear();
    // With the reader gone, the same configuration converts normally.
    EXPECT_TRUE(ConvertDatabase(dm_, 0, -1, messages, kGlobalDatabase)) << ::testing::PrintToString(messages);
    EXPECT_EQ(messages, (MessageList{"Baza została skonwertowana.", ""}));
}

// The executor stops quietly at a statement its parser cannot read; the conversion must not call that
// a success.
TEST_F(UdfConversionTest, StatementThatTheParserRejectsIsAFailure) {
    // RunScript is called directly with hand-written statements; the fixture only has to be a
    // restorable database.
    Restore(FixtureBackups().sright, New());
    FbConnection connection(client_);
    Attach(connection);
    FbTransaction transaction(connection, ReadCommittedParams());
    MessageList messages;
    TQ7UsuwanieUdf conversion(connection, transaction, messages);
    // FbError is caught before std::runtime_error, so a server error cannot pass the check below.
    // The expected text joins the reason and the statement with "\nInstrukcja: ".
    try {
        conversion.RunScript({"CREATE TABLE PRZED (X INTEGER);", "WYKONAJ COS;", "CREATE TABLE PO (X INTEGER);"});
        ADD_FAILURE() << "no error";
    } catch (const FbError& error) {
        ADD_FAILURE() << "reported as the server's: " << error.what();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Invalid statement\nInstrukcja: WYKONAJ COS");
    }
    // The statement before it is rolled back with the rest.
    EXPECT_EQ(Rows(transaction,
                   "SELECT Trim(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN ('PRZED', 'PO')"),
              Lines{});
    // A failure is reported only by the exception; RunScript adds nothing to the message list.
    EXPECT_TRUE(messages.empty());

    // A script without a COMMIT of its own is committed whole.
    conversion.RunScript({"CREATE TABLE PRZED (X INTEGER);", "CREATE VIEW PO AS SELECT X FROM PRZED;"});
    EXPECT_EQ(Rows(transaction,
                   "SELECT Trim(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN ('PRZED', 'PO') "
                   "ORDER BY 1"),
              (Lines{"PO", "PRZED"}));
}

// The README asks for a new server that can load the UDF libraries while databases are converted.
TEST_F(UdfConversionTest, ServerWithoutUdfLibrariesStopsWithTheServersMessage) {
    // The first removal already needs the UDF.
    Restore(FixtureBackups().sright, NoUdf());
    // The fixture's first removal needs SRIGHT, which this server cannot load.
    MessageList messages;
    EXPECT_FALSE(ConvertDatabase(dm_, 0, -1, messages, kGlobalDatabase));
    ASSERT_EQ(messages.size(), 3u) << ::testing::PrintToString(messages);
    EXPECT_NE(messages[0].find("module name or entrypoint could not be found\nInstrukcja: DROP VIEW V_"),
              std::string::npos)
        << messages[0];
    // The rollback notice follows the server's message, as it does in the other failed runs.
    EXPECT_EQ(messages[1], "Info: zmiany w bazie zostały wycofane, baza pozostała bez zmian.");
    EXPECT_EQ(messages[2], "");

    // A trigger ON CONNECT that calls a UDF keeps every attachment out: the reason is in the list.
    Restore(FixtureBackups().main, NoUdf());
    messages.clear();
    EXPECT_FALSE(ConvertDatabase(dm_, 0, -1, messages, kGlobalDatabase));
    // One message only: no rollback notice follows, unlike the failures above.
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    // The attachment itself fails, and the data module is left disconnected.
    EXPECT_NE(messages[0].find("function ABS is not defined"), std::string::npos) << messages[0];
    EXPECT_FALSE(dm_.dbMarlo.Connected());
}

}  // namespace
}  // namespace marlo
