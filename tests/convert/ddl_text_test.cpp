// Recreation texts of views, triggers, procedures, computed columns and domain checks, read from the
// system tables of databases on the real 4.0 server.
#include "convert/ddl_text.h"

#include "convert/script_executor.h"
#include "convert/udf_removal.h"
#include "server/fb_client.h"
#include "server/fb_connection.h"
#include "server/fb_statement.h"
#include "server/fb_transaction.h"
#include "server/server_rules.h"
#include "test_servers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marlo {
namespace {

// The server on which DdlTextTest creates its databases.
const test::FirebirdTestServer& NewServer() {
    return test::TestServers::Get().newServer;
}

TEST(TypTriggera, DecodesEveryEventCombinationInDeclaredOrder) {
    // Each pair is a trigger type code and the event text TypTriggera must produce. Codes with no
    // valid event combination must give an empty string.
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "BEFORE INSERT"},
        {2, "AFTER INSERT"},
        {3, "BEFORE UPDATE"},
        {4, "AFTER UPDATE"},
        {5, "BEFORE DELETE"},
        {6, "AFTER DELETE"},
        {17, "BEFORE INSERT OR UPDATE"},
        {18, "AFTER INSERT OR UPDATE"},
        {25, "BEFORE INSERT OR DELETE"},
        {26, "AFTER INSERT OR DELETE"},
        {27, "BEFORE UPDATE OR DELETE"},
        {28, "AFTER UPDATE OR DELETE"},
        {113, "BEFORE INSERT OR UPDATE OR DELETE"},
        {114, "AFTER INSERT OR UPDATE OR DELETE"},
        {8192, "ON CONNECT"},
        {8193, "ON DISCONNECT"},
        {8194, "ON TRANSACTION START"},
        {8195, "ON TRANSACTION COMMIT"},
        {8196, "ON TRANSACTION ROLLBACK"},
        // Codes real databases hold beyond the classic table: events in the order they were declared.
        {11, "BEFORE UPDATE OR INSERT"},
        {12, "AFTER UPDATE OR INSERT"},
        {14, "AFTER DELETE OR INSERT"},
        {21, "BEFORE DELETE OR UPDATE"},
        {77, "BEFORE DELETE OR INSERT OR UPDATE"},
        // Not a trigger type: no event text.
        {0, ""},
        {-1, ""},
        {7, ""},   // no first event
        {9, ""},   // INSERT OR INSERT
        {33, ""},  // a third event without a second
        {8197, ""},
        {16385, ""},  // DDL triggers cannot come from the old servers' databases
    };
    // The code is printed with a failure so the failing case can be found.
    for (const auto& [code, text] : cases) EXPECT_EQ(DdlTextGenerator::TypTriggera(code), text) << code;
}

TEST(FieldTypeText, WritesTypesAsDeclared) {
    // Builds a FieldType whose database character set is WIN1250, so a column in that set needs no
    // CHARACTER SET clause.
    auto type = [](int t, int sub, int precision, int scale, int characters, std::string set = "") {
        FieldType f;
        f.Type = t;
        f.SubType = sub;
        f.Precision = precision;
        f.Scale = scale;
        f.CharacterLength = characters;
        f.CharacterSet = std::move(set);
        f.DatabaseCharacterSet = "WIN1250";
        return f;
    };
    // Scale is held negative: -2 prints as two decimal places. A character set equal to the
    // database's, in any letter case, is left out, as the win1250 case shows. A type code with no
    // text gives an empty string.
    const std::vector<std::pair<FieldType, std::string>> cases = {
        {type(16, 1, 15, -2, 0), " NUMERIC(15, 2)"},
        {type(8, 2, 9, -2, 0), " DECIMAL(9, 2)"},  // not a bare DECIMAL, which would be DECIMAL(9,0)
        {type(7, 1, 4, -1, 0), " NUMERIC(4, 1)"},
        {type(8, 1, 0, -3, 0), " NUMERIC(9, 3)"},  // precision never recorded: the integer's range
        {type(7, 0, 0, 0, 0), " SMALLINT"},
        {type(8, 0, 0, 0, 0), " INTEGER"},
        {type(16, 0, 0, 0, 0), " BIGINT"},
        {type(10, 0, 0, 0, 0), " FLOAT"},
        {type(12, 0, 0, 0, 0), " DATE"},
        {type(13, 0, 0, 0, 0), " TIME"},
        {type(35, 0, 0, 0, 0), " TIMESTAMP"},
        {type(27, 0, 0, 0, 0), " DOUBLE PRECISION"},
        {type(14, 0, 0, 0, 10, "WIN1250"), " CHAR(10)"},
        {type(37, 0, 0, 0, 40, "KSC_5601"), " VARCHAR(40) CHARACTER SET KSC_5601"},  // characters, not bytes
        {type(37, 0, 0, 0, 40, "win1250"), " VARCHAR(40)"},
        {type(261, 1, 0, 0, 0, "UTF8"), " BLOB SUB_TYPE TEXT CHARACTER SET UTF8"},
        {type(261, 1, 0, 0, 0, "WIN1250"), " BLOB SUB_TYPE TEXT"},
        {type(261, 0, 0, 0, 0), " BLOB SUB_TYPE BINARY"},
        {type(261, -5, 0, 0, 0), " BLOB SUB_TYPE -5"},
        {type(9, 0, 0, 0, 0), ""},
    };
    for (const auto& [field, text] : cases) EXPECT_EQ(FieldTypeText(field), text) << text;
}

// A terminator placed after a trailing -- comment would be commented out. So when the last line
// ends in a line comment, the terminator goes on a new line after CRLF, while a comment on an
// earlier line changes nothing.
TEST(WithTerminator, MovesTheTerminatorOffALineComment) {
    EXPECT_EQ(WithTerminator("SELECT 1\nFROM T", ";"), "SELECT 1\nFROM T;");
    EXPECT_EQ(WithTerminator("SELECT 1\nFROM T -- koniec", ";"), "SELECT 1\nFROM T -- koniec\r\n;");
    EXPECT_EQ(WithTerminator("AS\nBEGIN\n  -- x\nEND", "^"), "AS\nBEGIN\n  -- x\nEND^");
}

// A database of the 4.0 server, created for one test, with statements run and committed one by one.
class DdlTextTest : public ::testing::Test {
protected:
    // Each test gets a new database in its own folder, created through the same connection the
    // test then uses.
    void SetUp() override {
        folder_ = test::MakeTestFolder("ddl-text");
        std::vector<std::string> params = AttachParams(NewServer().user, NewServer().password);
        // set_db_charset gives the database WIN1250 as its default character set.
        params.push_back("set_db_charset=WIN1250");
        connection_.CreateDatabase(NewServer().DatabaseName(folder_ + "/ddl.fdb"), params);
    }

    // Commits after every statement so each object is committed before the next statement uses it.
    void Execute(const std::vector<std::string>& statements) {
        for (const std::string& sql : statements) {
            FbStatement statement(transaction_);
            statement.SetSql(sql, false);
            statement.Execute();
            transaction_.Commit();
        }
    }

    // Runs generated texts the way the conversion does.
    void RunScript(std::vector<std::string> script) {
        // The runner works on the test's own connection and transaction. Anything it leaves
        // uncommitted is committed afterwards so that Rows sees it.
        TQ7IBScript runner(client_);
        runner.SetDatabase(&connection_);
        runner.SetTransaction(&transaction_);
        runner.SetScript(std::move(script));
        runner.ExecuteScript();
        if (transaction_.Active()) transaction_.Commit();
    }

    // Returns each row as its columns' text joined with |, in the order the query yields them, so
    // results compare as plain strings.
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> rows;
        FbStatement query(transaction_);
        query.SetSql(sql);
        query.Execute();
        while (query.Fetch()) {
            std::string row;
            for (size_t i = 0; i < query.ColumnCount(); ++i) row += (i ? "|" : "") + query.Column(i).AsString();
            rows.push_back(row);
        }
        return rows;
    }

    // Members are constructed in declaration order, so the connection is built after the client it
    // takes and the transaction after the connection.
    FbClient client_;
    FbConnection connection_{client_};
    FbTransaction transaction_{connection_, ReadCommittedParams()};
    std::string folder_;
};

TEST_F(DdlTextTest, TriggerOfTheDatabaseAndInactiveTriggerAtPosition5) {
    Execute({"CREATE TABLE T (A INTEGER, B VARCHAR(10))",
             "CREATE TRIGGER TR_POLACZENIE ACTIVE ON CONNECT POSITION 0 AS\nBEGIN\n  rdb$set_context('USER_SESSION', "
             "'X', 1);\nEND",
             "CREATE TRIGGER T_BIU FOR T INACTIVE BEFORE INSERT OR UPDATE POSITION 5 AS\nBEGIN\n  NEW.A = 1;\nEND",
             "CREATE TRIGGER T_AUI FOR T AFTER UPDATE OR INSERT POSITION 3 AS\nBEGIN\nEND"});
    // The generator reads definitions through the test's transaction.
    DdlTextGenerator ddl(transaction_);
    // The name is looked up regardless of case but written as passed: tr_polaczenie comes back
    // lower case though the database holds it upper case.
    EXPECT_EQ(ddl.SkryptTriggera("tr_polaczenie"),
              "SET TERM ^ ;\r\n"
              "CREATE TRIGGER tr_polaczenie\r\n"
              "ACTIVE ON CONNECT POSITION 0\r\n"
              "AS\nBEGIN\n  rdb$set_context('USER_SESSION', 'X', 1);\nEND^\r\n"
              "SET TERM ; ^");
    EXPECT_EQ(ddl.SkryptTriggera("T_BIU"),
              "SET TERM ^ ;\r\n"
              "CREATE TRIGGER T_BIU FOR T\r\n"
              "INACTIVE BEFORE INSERT OR UPDATE POSITION 5\r\n"
              "AS\nBEGIN\n  NEW.A = 1;\nEND^\r\n"
              "SET TERM ; ^");
    // T_AUI, declared UPDATE OR INSERT, is stored as type 12, and TriggerText writes the events
    // back in that order with the terminator it is given.
    const TriggerDefinition aui = ddl.ReadTrigger("T_AUI");
    EXPECT_EQ(aui.Type, 12);
    EXPECT_EQ(DdlTextGenerator::TriggerText(aui, "#"),
              "SET TERM # ;\r\nCREATE TRIGGER T_AUI FOR T\r\nACTIVE AFTER UPDATE OR INSERT POSITION 3\r\n"
              "AS\nBEGIN\nEND#\r\nSET TERM ; #");

    // Dropped and created again from its text, each trigger is what it was.
    const std::string listing =
        "SELECT RDB$TRIGGER_NAME, RDB$RELATION_NAME, RDB$TRIGGER_TYPE, RDB$TRIGGER_SEQUENCE, RDB$TRIGGER_INACTIVE, "
        "RDB$TRIGGER_SOURCE, RDB$VALID_BLR FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1";
    // The system table rows before the round trip. Matching them afterwards shows type, position,
    // activity, source and BLR validity all came back.
    const std::vector<std::string> before = Rows(listing);
    std::vector<std::string> script;
    for (const char* name : {"TR_POLACZENIE", "T_BIU", "T_AUI"}) {
        script.push_back(ddl.SkryptTriggera(name));
        // Drops are inserted at the front and creations appended, giving DROP T_AUI, DROP T_BIU,
        // DROP TR_POLACZENIE and then the three creation texts, so every drop runs before any
        // creation.
        script.insert(script.begin(), std::string("DROP TRIGGER ") + name + ";");
    }
    RunScript(script);
    EXPECT_EQ(Rows(listing), before);
}

TEST_F(DdlTextTest, ProceduresWithAndWithoutParameters) {
    Execute({"CREATE PROCEDURE P_OBA (A INTEGER) RETURNS (B VARCHAR(20)) AS\nBEGIN\n  B = A;\nEND",
             "CREATE PROCEDURE P_WYJSCIE RETURNS (B INTEGER) AS\nBEGIN\n  B = 1;\nEND",
             "CREATE PROCEDURE P_WEJSCIE (A INTEGER, C DATE) AS\nBEGIN\nEND", "CREATE PROCEDURE P_BEZ AS\nBEGIN\nEND",
             "CREATE PROCEDURE P_LISTA RETURNS (B INTEGER) AS\nBEGIN\n  B = 1;\n  SUSPEND;\nEND"});
    DdlTextGenerator ddl(transaction_);
    // With false the stored body is copied as it is.
    EXPECT_EQ(ddl.SkryptProcedury("P_OBA", false),
              "SET TERM ^;\r\n"
              "CREATE OR ALTER PROCEDURE P_OBA (\r\n"
              "    A INTEGER)\r\n"
              "RETURNS (\r\n"
              "    B VARCHAR(20))\r\n"
              "AS\r\n"
              "BEGIN\n  B = A;\nEND^\r\n"
              "SET TERM ; ^");
    // With true the parameter lists stay and the body becomes an empty BEGIN END.
    EXPECT_EQ(
        ddl.SkryptProcedury("P_OBA", true),
        "SET TERM ^;\r\nCREATE OR ALTER PROCEDURE P_OBA (\r\n    A INTEGER)\r\nRETURNS (\r\n    B VARCHAR(20))\r\n"
        "AS\r\nBEGIN\r\nEND^\r\nSET TERM ; ^");
    EXPECT_EQ(ddl.SkryptProcedury("P_WYJSCIE", true),
              "SET TERM ^;\r\nCREATE OR ALTER PROCEDURE P_WYJSCIE\r\nRETURNS (\r\n    B INTEGER)\r\n"
              "AS\r\nBEGIN\r\nEND^\r\nSET TERM ; ^");
    EXPECT_EQ(ddl.SkryptProcedury("P_WEJSCIE", false),
              "SET TERM ^;\r\nCREATE OR ALTER PROCEDURE P_WEJSCIE (\r\n    A INTEGER,\r\n    C DATE)\r\n"
              "AS\r\nBEGIN\nEND^\r\nSET TERM ; ^");
    // With no parameters, neither the input list nor RETURNS is written.
    EXPECT_EQ(ddl.SkryptProcedury("P_BEZ", false),
              "SET TERM ^;\r\nCREATE OR ALTER PROCEDURE P_BEZ\r\nAS\r\nBEGIN\nEND^\r\nSET TERM ; ^");
    // Emptied, a selectable procedure still suspends (and returns nothing), so what selects from it
    // stays valid.
    EXPECT_EQ(ddl.SkryptProcedury("P_LISTA", true),
              "SET TERM ^;\r\nCREATE OR ALTER PROCEDURE P_LISTA\r\nRETURNS (\r\n    B INTEGER)\r\n"
              "AS\r\nBEGIN\r\n  IF (1 = 0) THEN SUSPEND;\r\nEND^\r\nSET TERM ; ^");
    // A view that selects from P_LISTA must still compile after the emptied text replaces the
    // procedure, and it returns no rows.
    Execute({"CREATE VIEW V_LISTA AS SELECT B FROM P_LISTA"});
    RunScript({ddl.SkryptProcedury("P_LISTA", true)});
    EXPECT_TRUE(Rows("SELECT * FROM V_LISTA").empty());
    // The procedure's type in RDB$PROCEDURES is checked after the replacement.
    EXPECT_EQ(Rows("SELECT RDB$PROCEDURE_TYPE FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = 'P_LISTA'"),
              std::vector<std::string>{"1"});
}

TEST_F(DdlTextTest, ParametersAreDeclaredExactlyAsTheDatabaseDeclaresThem) {
    Execute({"CREATE DOMAIN D_NAZWA AS VARCHAR(30) NOT NULL COLLATE PXW_PLK",
             "CREATE TABLE T (A INTEGER, B VARCHAR(10) COLLATE PXW_CSY)",
             "CREATE PROCEDURE P (\n"
             "  KWOTA NUMERIC(15,2),\n"
             "  STAWKA DECIMAL(9,2),\n"
             "  OPIS VARCHAR(40) CHARACTER SET KSC_5601,\n"
             "  NAZWA D_NAZWA,\n"
             "  TYP TYPE OF D_NAZWA,\n"
             "  KOLUMNA TYPE OF COLUMN T.B,\n"
             "  ILOSC INTEGER NOT NULL,\n"
             "  ZNAK CHAR(3) COLLATE PXW_PLK,\n"
             "  INNA D_NAZWA COLLATE PXW_CSY,\n"
             "  NOTATKA BLOB SUB_TYPE TEXT,\n"
             "  DANE BLOB SUB_TYPE BINARY,\n"
             "  MNOZNIK INTEGER = 3,\n"
             "  TEKST VARCHAR(5) DEFAULT 'a^b')\n"
             "RETURNS (WYNIK DECIMAL(9,2), R DOUBLE PRECISION, D TIMESTAMP, TM TIME, F FLOAT, S SMALLINT, BI BIGINT)\n"
             "AS\nBEGIN\n  WYNIK = STAWKA;\n  SUSPEND;\nEND"});
    // ReadProcedure gives each parameter as declaration text. Domains, TYPE OF forms, NOT NULL,
    // COLLATE and both default forms (= 3 and DEFAULT 'a^b') are kept as declared.
    const ProcedureDefinition procedure = DdlTextGenerator(transaction_).ReadProcedure("P");
    EXPECT_EQ(procedure.Inputs, (std::vector<std::string>{
                                    "KWOTA NUMERIC(15, 2)",
                                    "STAWKA DECIMAL(9, 2)",
                                    "OPIS VARCHAR(40) CHARACTER SET KSC_5601",
                                    "NAZWA D_NAZWA",
                                    "TYP TYPE OF D_NAZWA",
                                    "KOLUMNA TYPE OF COLUMN T.B",
                                    "ILOSC INTEGER NOT NULL",
                                    "ZNAK CHAR(3) COLLATE PXW_PLK",
                                    "INNA D_NAZWA COLLATE PXW_CSY",
                                    "NOTATKA BLOB SUB_TYPE TEXT",
                                    "DANE BLOB SUB_TYPE BINARY",
                                    "MNOZNIK INTEGER = 3",
                                    "TEKST VARCHAR(5) DEFAULT 'a^b'",
                                }));
    EXPECT_EQ(procedure.Outputs, (std::vector<std::string>{"WYNIK DECIMAL(9, 2)", "R DOUBLE PRECISION", "D TIMESTAMP",
                                                           "TM TIME", "F FLOAT", "S SMALLINT", "BI BIGINT"}));
    EXPECT_TRUE(procedure.Selectable);

    // Emptied and restored from these texts, every parameter is declared as before.
    const std::string parameters =
        "SELECT p.RDB$PARAMETER_NAME, p.RDB$PARAMETER_TYPE, p.RDB$PARAMETER_NUMBER, p.RDB$NULL_FLAG, "
        "p.RDB$DEFAULT_SOURCE, p.RDB$COLLATION_ID, p.RDB$PARAMETER_MECHANISM, p.RDB$RELATION_NAME, p.RDB$FIELD_NAME, "
        "IIF(p.RDB$FIELD_SOURCE STARTING WITH 'RDB$', '', p.RDB$FIELD_SOURCE), f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE, "
        "f.RDB$FIELD_PRECISION, f.RDB$FIELD_SCALE, f.RDB$CHARACTER_LENGTH, f.RDB$CHARACTER_SET_ID, f.RDB$COLLATION_ID "
        "FROM RDB$PROCEDURE_PARAMETERS p JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = p.RDB$FIELD_SOURCE "
        "WHERE p.RDB$PROCEDURE_NAME = 'P' ORDER BY 2, 3";
    const std::vector<std::string> before = Rows(parameters);
    // 13 inputs and 7 outputs give 20 rows.
    ASSERT_EQ(before.size(), 20u);
    // The last input's default contains ^, so ChooseTerminator avoids it and picks #.
    const std::string terminator = ChooseTerminator({procedure.Inputs.back()});
    EXPECT_EQ(terminator, "#");
    // The emptied text runs first and the full one after it, in the same order the conversion
    // script uses for a procedure.
    RunScript({DdlTextGenerator::ProcedureText(procedure, true, terminator)});
    RunScript({DdlTextGenerator::ProcedureText(procedure, false, terminator)});
    EXPECT_EQ(Rows(parameters), before);
    // The 11 arguments cover every input without a default, since MNOZNIK and TEKST have defaults.
    // WYNIK echoes STAWKA, so 2.5 comes back as 2.50 in DECIMAL(9, 2).
    EXPECT_EQ(Rows("SELECT WYNIK FROM P(1, 2.5, 'x', 'n', 't', 'k', 4, 'z', 'i', 'no', 'da')"),
              std::vector<std::string>{"2.50"});
}

TEST_F(DdlTextTest, ViewsComputedColumnsAndDomainChecks) {
    Execute({"CREATE DOMAIN D_KWOTA AS NUMERIC(15,2) CHECK (VALUE < 1000)",
             "CREATE TABLE T (ID INTEGER, KWOTA D_KWOTA, POLOWA INTEGER COMPUTED BY (KWOTA / 2), UWAGI VARCHAR(10))",
             "CREATE VIEW V_WLASNE (KOD, WARTOSC) AS\nSELECT ID, KWOTA * 2\nFROM T",
             "CREATE VIEW V_TANIE AS\nSELECT ID, KWOTA FROM T\nWHERE KWOTA < 10\nWITH CHECK OPTION"});
    DdlTextGenerator ddl(transaction_);
    // The header line ends in CRLF, while the stored body keeps its own LF line breaks.
    EXPECT_EQ(ddl.SkryptWidoku("V_WLASNE"), "CREATE VIEW V_WLASNE (KOD, WARTOSC) AS\r\nSELECT ID, KWOTA * 2\nFROM T;");
    // V_TANIE was declared without a column list, yet the text names (ID, KWOTA), taken from the
    // view's columns.
    EXPECT_EQ(ddl.SkryptWidoku("V_TANIE"),
              "CREATE VIEW V_TANIE (ID, KWOTA) AS\r\nSELECT ID, KWOTA FROM T\nWHERE KWOTA < 10\nWITH CHECK OPTION;");
    // The computed column's field source is looked up here because SkryptKolumny takes that name.
    const std::string field =
        Rows("SELECT Trim(RDB$FIELD_SOURCE) FROM RDB$RELATION_FIELDS WHERE RDB$FIELD_NAME = 'POLOWA'").at(0);
    EXPECT_EQ(ddl.SkryptKolumny(field, "T", false, "POLOWA"),
              "ALTER TABLE T\r\n  ADD POLOWA INTEGER COMPUTED BY (KWOTA / 2);");
    // With true the ALTER TABLE header is left off, leaving only the ADD clause.
    EXPECT_EQ(ddl.SkryptKolumny(field, "T", true, "POLOWA"), "ADD POLOWA INTEGER COMPUTED BY (KWOTA / 2);");
    // POLOWA is the third column of T, hence POSITION 3.
    EXPECT_EQ(DdlTextGenerator::ColumnPositionText(ddl.ReadComputedColumn(field, "T", "POLOWA")),
              "ALTER TABLE T ALTER POLOWA POSITION 3;");
    EXPECT_EQ(ddl.SkryptDomeny("D_KWOTA"), "ALTER DOMAIN D_KWOTA ADD CONSTRAINT CHECK (VALUE < 1000);");
}

// The conversion joins the ALTER TABLE of two consecutive computed columns of a table; a third starts
// a statement of its own, after which all three go back to their places.
TEST_F(DdlTextTest, ConsecutiveComputedColumnsShareOneStatement) {
    // C1 and C2 are adjacent computed columns using abs, and B separates them from C3.
    Execute(
        {"DECLARE EXTERNAL FUNCTION abs DOUBLE PRECISION RETURNS DOUBLE PRECISION BY VALUE "
         "ENTRY_POINT 'IB_UDF_abs' MODULE_NAME 'ib_udf'",
         "CREATE TABLE T (A INTEGER, C1 COMPUTED BY (abs(A)), C2 INTEGER COMPUTED BY (abs(A) * 2), "
         "B INTEGER, C3 COMPUTED BY (abs(B)))"});
    MessageList messages;
    TQ7UsuwanieUdf conversion(connection_, transaction_, messages);
    // The UDF list is loaded first, then the objects that depend on each listed UDF.
    conversion.LoadUdfList();
    conversion.LoadDependentObjects();
    ASSERT_EQ(conversion.Udfs().size(), 1u);
    const TUdf& abs = conversion.Udfs()[0];
    // The name comes back upper case although abs was declared lower case.
    EXPECT_EQ(abs.Nazwa, "ABS");
    // There is one object per computed column. The first carries the joined texts for C1 and C2,
    // the second keeps empty texts, and the third handles C3.
    ASSERT_EQ(abs.Obiekty.size(), 3u);
    EXPECT_EQ(abs.Obiekty[0].Usun, "ALTER TABLE T\r\n  DROP C1,\r\n  DROP C2;");
    EXPECT_EQ(abs.Obiekty[0].Odtworz,
              "ALTER TABLE T\r\n"
              "  ADD C1 DOUBLE PRECISION COMPUTED BY (abs(A)),\r\n"
              "  ADD C2 INTEGER COMPUTED BY (abs(A) * 2);");
    EXPECT_EQ(abs.Obiekty[1].Usun, "");
    EXPECT_EQ(abs.Obiekty[1].Odtworz, "");
    EXPECT_EQ(abs.Obiekty[2].Usun, "ALTER TABLE T\r\n  DROP C3;");
    // Only the last object's recreation restores positions, and it does so for all three columns.
    // Re-added columns go to the end of the table, so C1, C2 and C3 are moved back to 2, 3 and 5.
    EXPECT_EQ(abs.Obiekty[2].Odtworz,
              "ALTER TABLE T\r\n"
              "  ADD C3 DOUBLE PRECISION COMPUTED BY (abs(B));\r\n"
              "ALTER TABLE T ALTER C1 POSITION 2;\r\n"
              "ALTER TABLE T ALTER C2 POSITION 3;\r\n"
              "ALTER TABLE T ALTER C3 POSITION 5;");
}

// A trigger that calls two UDFs of the list, and a view that calls one in its columns and in its WHERE,
// are each removed and recreated once: the trigger under the first UDF.
TEST_F(DdlTextTest, ObjectReachedSeveralWaysIsHandledOnce) {
    Execute({"DECLARE EXTERNAL FUNCTION abs DOUBLE PRECISION RETURNS DOUBLE PRECISION BY VALUE "
             "ENTRY_POINT 'IB_UDF_abs' MODULE_NAME 'ib_udf'",
             "DECLARE EXTERNAL FUNCTION sign DOUBLE PRECISION RETURNS INTEGER BY VALUE "
             "ENTRY_POINT 'IB_UDF_sign' MODULE_NAME 'ib_udf'",
             "CREATE TABLE T (A INTEGER)",
             "CREATE VIEW V (A, B) AS SELECT A, abs(A) FROM T WHERE abs(A) > 0",
             "CREATE TRIGGER T_BI FOR T BEFORE INSERT AS\nBEGIN\n  NEW.A = sign(NEW.A) * abs(NEW.A);\nEND"});
    MessageList messages;
    TQ7UsuwanieUdf conversion(connection_, transaction_, messages);
    conversion.LoadUdfList();
    conversion.LoadDependentObjects();
    ASSERT_EQ(conversion.Udfs().size(), 2u);
    std::vector<std::string> removals;
    // Collects every non-empty removal text together with its UDF's name.
    for (const TUdf& udf : conversion.Udfs()) {
        for (const TObiekt& object : udf.Obiekty) {
            if (!object.Usun.empty()) removals.push_back(udf.Nazwa + ": " + object.Usun);
        }
    }
    ASSERT_EQ(conversion.Udfs()[0].Nazwa, "ABS");  // in the order declared
    // V uses abs twice and T_BI uses both UDFs, yet each is dropped once, and both under ABS, the
    // first UDF in the list.
    EXPECT_EQ(removals, (std::vector<std::string>{"ABS: DROP VIEW V;", "ABS: DROP TRIGGER T_BI;"}));
}

// Objects that use the UDF only through others: a chain of views with two paths to its top, a
// computed column on a computed column, a table's CHECK constraint on that and a procedure. Each is
// removed before what it uses and recreated after it, once; the whole script runs in one transaction.
TEST_F(DdlTextTest, ObjectsReachedThroughOthersFollowTheChainOnceInOrder) {
    // abs is reached several ways. C1 and V1 call it directly, C2 uses C1, CHK_T and V4 use C2, V2
    // and V3 use V1, and P selects from V3 and V1.
    Execute({"DECLARE EXTERNAL FUNCTION abs DOUBLE PRECISION RETURNS DOUBLE PRECISION BY VALUE "
             "ENTRY_POINT 'IB_UDF_abs' MODULE_NAME 'ib_udf'",
             "CREATE TABLE T (A INTEGER, C1 INTEGER COMPUTED BY (abs(A)), B INTEGER, C2 INTEGER COMPUTED BY (C1 * 2))",
             "ALTER TABLE T ADD CONSTRAINT CHK_T CHECK (C2 < 100)",
             "CREATE VIEW V1 AS SELECT A, abs(B) AS AB FROM T",
             "CREATE VIEW V2 AS SELECT A, AB FROM V1 WHERE AB > 0",
             "CREATE VIEW V3 AS SELECT V1.A, V2.AB FROM V1 JOIN V2 ON V2.A = V1.A",
             "CREATE VIEW V4 AS SELECT A, C2 FROM T",
             "CREATE PROCEDURE P RETURNS (N INTEGER) AS BEGIN SELECT COUNT(*) FROM V3 INTO :N; "
             "SELECT COUNT(*) FROM V1 INTO :N; END",
             "INSERT INTO T (A, B) VALUES (-3, -4)"});
    MessageList messages;
    TQ7UsuwanieUdf conversion(connection_, transaction_, messages);
    conversion.LoadUdfList();
    conversion.LoadDependentObjects();
    const std::vector<std::string> script = conversion.BuildScript();
    const auto functions = std::find(script.begin(), script.end(), ReplacementFunctionsText());
    ASSERT_NE(functions, script.end());
    // The removals lie between the first entry and three entries before the replacement functions
    // text. P is emptied rather than dropped, and each object is dropped before what it uses:
    // views from the top of the chain down, then CHK_T, then C2 before C1.
    EXPECT_EQ(std::vector<std::string>(script.begin() + 1, functions - 3),
              (std::vector<std::string>{
                  "SET TERM ^;\r\nCREATE OR ALTER PROCEDURE P\r\nRETURNS (\r\n    N INTEGER)\r\nAS\r\nBEGIN\r\n"
                  "END^\r\nSET TERM ; ^",
                  "DROP VIEW V3;",
                  "DROP VIEW V2;",
                  "DROP VIEW V1;",
                  "DROP VIEW V4;",
                  "ALTER TABLE T DROP CONSTRAINT CHK_T;",
                  "ALTER TABLE T\r\n  DROP C2;",
                  "ALTER TABLE T\r\n  DROP C1;",
              }));
    // The recreations start eight entries after the replacement functions text.
    const auto recreations = functions + 8;
    // Recreations run the other way, each followed by an empty entry. C1 comes first, then the
    // views built on it, then C2 with positions restored, then V4 and CHK_T, then P's full body,
    // and one COMMIT ends the script.
    EXPECT_EQ(std::vector<std::string>(recreations, script.end()),
              (std::vector<std::string>{
                  "ALTER TABLE T\r\n  ADD C1 INTEGER COMPUTED BY (abs(A));",
                  "",
                  "CREATE VIEW V1 (A, AB) AS\r\nSELECT A, abs(B) AS AB FROM T;",
                  "",
                  "CREATE VIEW V2 (A, AB) AS\r\nSELECT A, AB FROM V1 WHERE AB > 0;",
                  "",
                  "CREATE VIEW V3 (A, AB) AS\r\nSELECT V1.A, V2.AB FROM V1 JOIN V2 ON V2.A = V1.A;",
                  "",
                  "ALTER TABLE T\r\n  ADD C2 INTEGER COMPUTED BY (C1 * 2);\r\n"
                  "ALTER TABLE T ALTER C1 POSITION 2;\r\nALTER TABLE T ALTER C2 POSITION 4;",
                  "",
                  "CREATE VIEW V4 (A, C2) AS\r\nSELECT A, C2 FROM T;",
                  "",
                  "ALTER TABLE T ADD CONSTRAINT CHK_T CHECK (C2 < 100);",
                  "",
                  "SET TERM ^;\r\nCREATE OR ALTER PROCEDURE P\r\nRETURNS (\r\n    N INTEGER)\r\nAS\r\nBEGIN "
                  "SELECT COUNT(*) FROM V3 INTO :N; SELECT COUNT(*) FROM V1 INTO :N; END^\r\nSET TERM ; ^",
                  "",
                  "COMMIT;",
              }));
    // V2 and V3 pass V1's AB on, so the field that calls the UDF is theirs as well: the dependency
    // query finds them directly.
    EXPECT_EQ(conversion.IndirectObjects().size(), 4u);  // V4, C2, CHK_T, P

    // Konwertuj runs the whole script, and on failure the collected messages are printed.
    ASSERT_TRUE(conversion.Konwertuj()) << ::testing::PrintToString(messages);
    // With A = -3, C1 is 3 and C2 is 6, so the recreated computed columns give the same values
    // through the replacement functions.
    EXPECT_EQ(Rows("SELECT A || ' ' || C1 || ' ' || C2 FROM T"), std::vector<std::string>{"-3 3 6"});
    // B = -4 gives AB = 4 in V1, which V2 and V3 pass on.
    EXPECT_EQ(Rows("SELECT A || ' ' || AB FROM V3"), std::vector<std::string>{"-3 4"});
}

}  // namespace
}  // namespace marlo
