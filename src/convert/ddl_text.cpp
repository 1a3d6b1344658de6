/*
 * Reads how views, triggers, stored procedures, computed columns, and domain and table CHECK
 * constraints are declared in one database's system tables, and writes SQL text that creates each
 * of them again. DdlTextGenerator prepares one statement per source query when it is built, all on
 * the transaction it is given. Each Read method binds its parameters, opens the statement through
 * OpenQuery, reads the first row (or every row), and closes it again. Reads return plain
 * definition structs, and the static Text methods turn those into SQL, so an object can be read
 * before anything changes and written later with any terminator. The Skrypt methods read and write
 * in one call with "^".
 */
#include "convert/ddl_text.h"

#include "base/text_utils.h"
#include "server/fb_statement.h"
#include "server/fb_transaction.h"

#include <algorithm>

namespace marlo {

// Serves both computed columns and domains, matched by field name. One row carries the computed
// expression (KOD_KOLUMNY), the domain's CHECK (KOD_DOMENY) and the type columns that TypeOf
// reads. ZESTAW_BAZY falls back to 'NONE' when the database has no default character set, so
// CharacterSetClause always has a value to compare against.
const char* const kFieldSourceQueryLines[] = {
    "SELECT RDB$COMPUTED_SOURCE AS KOD_KOLUMNY,",
    "       RDB$FIELD_TYPE,",
    "       RDB$FIELD_SUB_TYPE,",
    "       RDB$FIELD_LENGTH,",
    "       RDB$FIELD_PRECISION,",
    "       RDB$FIELD_SCALE,",
    "       RDB$CHARACTER_LENGTH,",
    "       (SELECT Trim(cs.RDB$CHARACTER_SET_NAME) FROM RDB$CHARACTER_SETS cs",
    "        WHERE cs.RDB$CHARACTER_SET_ID=RDB$FIELDS.RDB$CHARACTER_SET_ID) AS ZESTAW_ZNAKOW,",
    "       (SELECT Trim(Coalesce(d.RDB$CHARACTER_SET_NAME, 'NONE')) FROM RDB$DATABASE d) AS ZESTAW_BAZY,",
    "       RDB$VALIDATION_SOURCE AS KOD_DOMENY",
    "FROM RDB$FIELDS",
    "WHERE Upper(RDB$FIELD_NAME)=Upper(:nazwa_pola)",
    nullptr,
};

const char* const kViewSourceQueryLines[] = {
    "SELECT RDB$VIEW_SOURCE",
    "FROM RDB$RELATIONS",
    "WHERE Upper(RDB$RELATION_NAME) = Upper(:nazwa_widoku)",
    nullptr,
};

const char* const kTriggerQueryLines[] = {
    "SELECT TRIM(RDB$RELATION_NAME) AS TABELA,",
    "       RDB$TRIGGER_INACTIVE AS NIEAKTYWNY,",
    "       RDB$TRIGGER_TYPE AS KIEDY_ODPALANY,",
    "       RDB$TRIGGER_SEQUENCE AS POZYCJA,",
    "       RDB$SYSTEM_FLAG AS SYSTEMOWY,",
    "       RDB$TRIGGER_SOURCE AS KOD",
    "FROM RDB$TRIGGERS",
    "WHERE UPPER(RDB$TRIGGER_NAME)=Upper(:nazwa_triggera)",
    nullptr,
};

// One row per parameter. kierunek picks inputs or outputs, and ORDER BY keeps the declared order.
// A missing parameter collation is read as -1, so DeklaracjaParametru can tell "no collation of
// its own" apart from collation id 0. It gives TypeOf the same type columns, under the same names,
// as the field query.
const char* const kParameterQueryLines[] = {
    "SELECT Trim(p.RDB$PARAMETER_NAME) AS NAZWA,",
    "       f.RDB$FIELD_TYPE,",
    "       f.RDB$FIELD_SUB_TYPE,",
    "       f.RDB$FIELD_LENGTH,",
    "       f.RDB$FIELD_PRECISION,",
    "       f.RDB$FIELD_SCALE,",
    "       Trim(p.RDB$FIELD_SOURCE) AS DOMENA,",
    "       p.RDB$PARAMETER_MECHANISM AS MECHANIZM,",
    "       Trim(p.RDB$RELATION_NAME) AS TABELA_TYPU,",
    "       Trim(p.RDB$FIELD_NAME) AS KOLUMNA_TYPU,",
    "       p.RDB$NULL_FLAG AS NIE_NULL,",
    "       p.RDB$DEFAULT_SOURCE AS WARTOSC_DOMYSLNA,",
    "       Coalesce(p.RDB$COLLATION_ID, -1) AS SORTOWANIE_PARAMETRU,",
    "       f.RDB$COLLATION_ID AS SORTOWANIE_POLA,",
    "       (SELECT Trim(c.RDB$COLLATION_NAME) FROM RDB$COLLATIONS c",
    "        WHERE c.RDB$CHARACTER_SET_ID=f.RDB$CHARACTER_SET_ID AND",
    "              c.RDB$COLLATION_ID=Coalesce(p.RDB$COLLATION_ID, f.RDB$COLLATION_ID)) AS SORTOWANIE,",
    "       (SELECT Trim(cs.RDB$CHARACTER_SET_NAME) FROM RDB$CHARACTER_SETS cs",
    "        WHERE cs.RDB$CHARACTER_SET_ID=f.RDB$CHARACTER_SET_ID) AS ZESTAW_ZNAKOW,",
    "       (SELECT Trim(Coalesce(d.RDB$CHARACTER_SET_NAME, 'NONE')) FROM RDB$DATABASE d) AS ZESTAW_BAZY,",
    "       f.RDB$CHARACTER_LENGTH",
    "FROM RDB$PROCEDURE_PARAMETERS p, RDB$FIELDS f",
    "WHERE f.RDB$FIELD_NAME=p.RDB$FIELD_SOURCE AND",
    "      Upper(p.RDB$PROCEDURE_NAME)=Upper(:procedura) AND",
    "      p.RDB$PARAMETER_TYPE=:kierunek",
    "ORDER BY p.RDB$PARAMETER_NUMBER",
    nullptr,
};

const char* const kProcedureSourceQueryLines[] = {
    "SELECT RDB$PROCEDURE_SOURCE,",
    "       RDB$PROCEDURE_TYPE AS TYP_PROCEDURY",
    "FROM RDB$PROCEDURES p",
    "WHERE Upper(p.RDB$PROCEDURE_NAME)=Upper(:procedura)",
    nullptr,
};

// These two look the relation up by name first, so that its fields are found through their index
// instead of a scan of every field of the database.
const char* const kViewColumnsQueryLines[] = {
    "SELECT Trim(rf.RDB$FIELD_NAME) AS NAZWA",
    "FROM RDB$RELATIONS r",
    "JOIN RDB$RELATION_FIELDS rf ON rf.RDB$RELATION_NAME=r.RDB$RELATION_NAME",
    "WHERE Upper(r.RDB$RELATION_NAME) = Upper(:nazwa_widoku)",
    "ORDER BY rf.RDB$FIELD_POSITION",
    nullptr,
};

// Gives a 1-based rank rather than the stored position, which may have gaps. The left join counts
// the columns with a smaller position, and Count of no rows is 0. For stored positions 0, 3 and 7,
// the column at 7 has two columns before it, so it gets 2 + 1 = 3.
const char* const kColumnPositionQueryLines[] = {
    "SELECT Count(o.RDB$FIELD_NAME) + 1 AS POZYCJA",
    "FROM RDB$RELATIONS r",
    "JOIN RDB$RELATION_FIELDS c ON c.RDB$RELATION_NAME=r.RDB$RELATION_NAME",
    "LEFT OUTER JOIN RDB$RELATION_FIELDS o ON o.RDB$RELATION_NAME=c.RDB$RELATION_NAME AND",
    "                                       o.RDB$FIELD_POSITION<c.RDB$FIELD_POSITION",
    "WHERE Upper(r.RDB$RELATION_NAME)=Upper(:tabela) AND Upper(c.RDB$FIELD_NAME)=Upper(:kolumna)",
    nullptr,
};

// Reaches the constraint through the trigger the engine made for it. The CHECK filter returns no
// row for any other trigger, which leaves the definition's texts empty. The trigger name is
// compared exactly, without Upper.
const char* const kTableCheckQueryLines[] = {
    "SELECT Trim(cc.RDB$CONSTRAINT_NAME) AS OGRANICZENIE,",
    "       Trim(rc.RDB$RELATION_NAME) AS TABELA,",
    "       t.RDB$TRIGGER_SOURCE AS KOD",
    "FROM RDB$CHECK_CONSTRAINTS cc",
    "JOIN RDB$RELATION_CONSTRAINTS rc ON rc.RDB$CONSTRAINT_NAME=cc.RDB$CONSTRAINT_NAME",
    "JOIN RDB$TRIGGERS t ON t.RDB$TRIGGER_NAME=cc.RDB$TRIGGER_NAME",
    "WHERE cc.RDB$TRIGGER_NAME=:nazwa_triggera AND rc.RDB$CONSTRAINT_TYPE='CHECK'",
    nullptr,
};

// lines must end with a nullptr entry. The lines are joined with CR LF between them and no break
// after the last one, so {"A", "B", nullptr} gives "A\r\nB".
std::string JoinSqlLines(const char* const lines[]) {
    std::string sql;
    for (size_t i = 0; lines[i] != nullptr; ++i) {
        if (i > 0) sql += kSqlLineBreak;
        sql += lines[i];
    }
    return sql;
}

namespace {

constexpr char kCrLf[] = "\r\n";

// Opens a query and closes it again whatever happens, so the next call starts afresh.
class OpenQuery {
public:
    explicit OpenQuery(FbStatement& query) : query_(query) { query_.Execute(); }
    ~OpenQuery() { query_.Close(); }
    OpenQuery(const OpenQuery&) = delete;
    OpenQuery& operator=(const OpenQuery&) = delete;
    bool Fetch() { return query_.Fetch(); }

private:
    FbStatement& query_;
};

// Each statement is built once, with its SQL set, and reused for every read. Only its parameters
// change between calls.
std::unique_ptr<FbStatement> MakeQuery(FbTransaction& transaction, const char* const lines[]) {
    auto query = std::make_unique<FbStatement>(transaction);
    query->SetSql(JoinSqlLines(lines));
    return query;
}

std::string Text(const FbStatement& query, std::string_view column) {
    return query.Column(column).AsString();
}
int Integer(const FbStatement& query, std::string_view column) {
    return query.Column(column).AsInteger();
}

// Reads the current row. It works on both the field query and the parameter query because both
// name these columns alike.
FieldType TypeOf(const FbStatement& query) {
    FieldType type;
    type.Type = Integer(query, "RDB$FIELD_TYPE");
    type.SubType = Integer(query, "RDB$FIELD_SUB_TYPE");
    type.Precision = Integer(query, "RDB$FIELD_PRECISION");
    type.Scale = Integer(query, "RDB$FIELD_SCALE");
    type.CharacterLength = Integer(query, "RDB$CHARACTER_LENGTH");
    type.Length = Integer(query, "RDB$FIELD_LENGTH");
    type.CharacterSet = Text(query, "ZESTAW_ZNAKOW");
    type.DatabaseCharacterSet = Text(query, "ZESTAW_BAZY");
    return type;
}

// Names of the engine's own fields: a parameter whose source is one of them was declared with a type.
bool IsSystemFieldName(std::string_view name) {
    return UpperAscii(name.substr(0, 4)) == "RDB$";
}

// SubType 1 is written as NUMERIC, 2 as DECIMAL, and anything else as the plain integer name.
// Example: an INTEGER field with SubType 1, Precision 0 and Scale -2 becomes " NUMERIC(9, 2)". The
// scale is negated because it is stored negative.
std::string ExactNumeric(const FieldType& type, const char* integerName, int defaultPrecision) {
    if (type.SubType != 1 && type.SubType != 2) return std::string(" ") + integerName;
    // Older databases may leave the precision out; the integer type then gives its full range.
    const int precision = type.Precision > 0 ? type.Precision : defaultPrecision;
    return std::string(type.SubType == 1 ? " NUMERIC(" : " DECIMAL(") + std::to_string(precision) + ", " +
           std::to_string(-type.Scale) + ")";
}

// The names are compared in upper case. A field with no character set, or with the database's
// default, gets no clause.
std::string CharacterSetClause(const FieldType& type) {
    if (type.CharacterSet.empty() || UpperAscii(type.CharacterSet) == UpperAscii(type.DatabaseCharacterSet)) {
        return {};
    }
    return " CHARACTER SET " + type.CharacterSet;
}

// word must already be upper case, because only text is converted. A hit counts only when letters,
// digits, '_' or '$' do not touch it on either side. So "SUSPEND;" matches, while "SUSPENDED" and
// "X_SUSPEND" do not, and the search moves on to the next occurrence.
bool ContainsWord(std::string_view text, std::string_view word) {
    const std::string upper = UpperAscii(text);
    auto isNamePart = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'; };
    for (size_t at = upper.find(word); at != std::string::npos; at = upper.find(word, at + 1)) {
        const bool startOk = at == 0 || !isNamePart(upper[at - 1]);
        const size_t end = at + word.size();
        const bool endOk = end >= upper.size() || !isNamePart(upper[end]);
        if (startOk && endOk) return true;
    }
    return false;
}

// Indents each declaration by four spaces and ends the list with ")". Two declarations A and B
// give "    A,\r\n    B)\r\n". The caller writes the opening "(".
std::string ParameterList(const std::vector<std::string>& declarations) {
    std::string text;
    for (size_t i = 0; i < declarations.size(); ++i) {
        text += "    " + declarations[i];
        text += i + 1 < declarations.size() ? std::string(",") + kCrLf : std::string(")") + kCrLf;
    }
    return text;
}

}  // namespace

// The declared character count is used when it is known, otherwise the length in bytes. A VARCHAR
// with Length 160 and CharacterLength 40 is written VARCHAR(40). An unknown Type code gives an
// empty string, which callers use to leave the type out.
std::string FieldTypeText(const FieldType& type) {
    const int characters = type.CharacterLength > 0 ? type.CharacterLength : type.Length;
    switch (type.Type) {
    case 7: return ExactNumeric(type, "SMALLINT", 4);
    case 8: return ExactNumeric(type, "INTEGER", 9);
    case 16: return ExactNumeric(type, "BIGINT", 18);
    case 10: return " FLOAT";
    case 12: return " DATE";
    case 13: return " TIME";
    case 14: return " CHAR(" + std::to_string(characters) + ")" + CharacterSetClause(type);
    case 23: return " BOOLEAN";
    case 27: return " DOUBLE PRECISION";
    case 35: return " TIMESTAMP";
    case 37: return " VARCHAR(" + std::to_string(characters) + ")" + CharacterSetClause(type);
    case 261:
        if (type.SubType == 1) return " BLOB SUB_TYPE TEXT" + CharacterSetClause(type);
        if (type.SubType == 0) return " BLOB SUB_TYPE BINARY";
        return " BLOB SUB_TYPE " + std::to_string(type.SubType);
    default: return {};
    }
}

// Only '\n' is looked for, so a CR LF text splits correctly. Any "--" on the last line, even one
// inside a string literal, moves the terminator to a new line, and the result stays valid.
// Example: "END -- done" becomes "END -- done\r\n^", where "END -- done^" would hide the
// terminator inside the comment.
std::string WithTerminator(std::string_view text, std::string_view terminator) {
    const size_t lineStart = text.find_last_of('\n');
    const std::string_view lastLine = lineStart == std::string_view::npos ? text : text.substr(lineStart + 1);
    std::string result(text);
    if (lastLine.find("--") != std::string_view::npos) result += kCrLf;
    result += terminator;
    return result;
}

// Every statement uses the one transaction given here. The generator must not outlive it.
DdlTextGenerator::DdlTextGenerator(FbTransaction& transaction)
    : qryZrodlaPol_(MakeQuery(transaction, kFieldSourceQueryLines)),
      qryZrodloWidoku_(MakeQuery(transaction, kViewSourceQueryLines)),
      qryTrigger_(MakeQuery(transaction, kTriggerQueryLines)),
      qryParametry_(MakeQuery(transaction, kParameterQueryLines)),
      qryZrodloProcedury_(MakeQuery(transaction, kProcedureSourceQueryLines)),
      qryKolumnyWidoku_(MakeQuery(transaction, kViewColumnsQueryLines)),
      qryPozycjaKolumny_(MakeQuery(transaction, kColumnPositionQueryLines)),
      qryOgraniczenie_(MakeQuery(transaction, kTableCheckQueryLines)) {}

DdlTextGenerator::~DdlTextGenerator() = default;

// The source query is closed in its own scope before the column query opens. A view that is not
// found gives an empty Source and no columns.
ViewDefinition DdlTextGenerator::ReadView(const std::string& name) {
    ViewDefinition view;
    view.Name = name;
    qryZrodloWidoku_->SetParamText("nazwa_widoku", name);
    {
        OpenQuery query(*qryZrodloWidoku_);
        if (query.Fetch()) view.Source = qryZrodloWidoku_->Column(0).AsString();
    }
    qryKolumnyWidoku_->SetParamText("nazwa_widoku", name);
    OpenQuery columns(*qryKolumnyWidoku_);
    while (columns.Fetch()) view.Columns.push_back(Text(*qryKolumnyWidoku_, "NAZWA"));
    return view;
}

// A trigger that is not found keeps the defaults: empty Table and Source, and zero Type and
// Position.
TriggerDefinition DdlTextGenerator::ReadTrigger(const std::string& name) {
    TriggerDefinition trigger;
    trigger.Name = name;
    qryTrigger_->SetParamText("nazwa_triggera", name);
    OpenQuery query(*qryTrigger_);
    if (query.Fetch()) {
        trigger.Table = Text(*qryTrigger_, "TABELA");
        trigger.Inactive = Integer(*qryTrigger_, "NIEAKTYWNY") > 0;
        trigger.Type = Integer(*qryTrigger_, "KIEDY_ODPALANY");
        trigger.Position = Integer(*qryTrigger_, "POZYCJA");
        trigger.SystemFlag = Integer(*qryTrigger_, "SYSTEMOWY");
        trigger.Source = Text(*qryTrigger_, "KOD");
    }
    return trigger;
}

// DeklaracjaParametru reads the current row of qryParametry_, so it has to be called inside the
// fetch loop, before OpenQuery closes the statement.
std::vector<std::string> DdlTextGenerator::ReadParameters(const std::string& procedure, int direction) {
    std::vector<std::string> declarations;
    qryParametry_->SetParamText("procedura", procedure);
    qryParametry_->SetParamInt64("kierunek", direction);
    OpenQuery query(*qryParametry_);
    while (query.Fetch()) declarations.push_back(DeklaracjaParametru());
    return declarations;
}

// Direction 0 is read into Inputs and direction 1 into Outputs. A procedure that is not found
// stays non-selectable, with an empty Source.
ProcedureDefinition DdlTextGenerator::ReadProcedure(const std::string& name) {
    ProcedureDefinition procedure;
    procedure.Name = name;
    procedure.Inputs = ReadParameters(name, 0);
    procedure.Outputs = ReadParameters(name, 1);
    qryZrodloProcedury_->SetParamText("procedura", name);
    OpenQuery query(*qryZrodloProcedury_);
    if (query.Fetch()) {
        procedure.Source = Text(*qryZrodloProcedury_, "RDB$PROCEDURE_SOURCE");
        const int type = Integer(*qryZrodloProcedury_, "TYP_PROCEDURY");
        // 1 selectable, 2 executable; databases that never recorded it tell by the body.
        procedure.Selectable = type == 1 || (type != 2 && ContainsWord(procedure.Source, "SUSPEND"));
    }
    return procedure;
}

// Takes two lookups. The field gives the expression and the type, and the type has its leading
// space trimmed for ColumnText. The table and column give the position. Position stays 0 when the
// column is not found.
ComputedColumnDefinition DdlTextGenerator::ReadComputedColumn(const std::string& field, const std::string& table,
                                                              const std::string& column) {
    ComputedColumnDefinition computed;
    computed.Field = field;
    computed.Table = table;
    computed.Column = column;
    qryZrodlaPol_->SetParamText("nazwa_pola", field);
    {
        OpenQuery query(*qryZrodlaPol_);
        if (query.Fetch()) {
            computed.Source = Text(*qryZrodlaPol_, "KOD_KOLUMNY");
            computed.Type = Trim(FieldTypeText(TypeOf(*qryZrodlaPol_)));
        }
    }
    qryPozycjaKolumny_->SetParamText("tabela", table);
    qryPozycjaKolumny_->SetParamText("kolumna", column);
    OpenQuery position(*qryPozycjaKolumny_);
    if (position.Fetch()) computed.Position = Integer(*qryPozycjaKolumny_, "POZYCJA");
    return computed;
}

// Reuses the field query with the domain's name and keeps only its CHECK source.
DomainCheckDefinition DdlTextGenerator::ReadDomainCheck(const std::string& domain) {
    DomainCheckDefinition check;
    check.Domain = domain;
    qryZrodlaPol_->SetParamText("nazwa_pola", domain);
    OpenQuery query(*qryZrodlaPol_);
    if (query.Fetch()) check.Check = Text(*qryZrodlaPol_, "KOD_DOMENY");
    return check;
}

TableCheckDefinition DdlTextGenerator::ReadTableCheck(const std::string& trigger) {
    TableCheckDefinition check;
    qryOgraniczenie_->SetParamText("nazwa_triggera", trigger);
    OpenQuery query(*qryOgraniczenie_);
    if (query.Fetch()) {
        check.Constraint = Text(*qryOgraniczenie_, "OGRANICZENIE");
        check.Table = Text(*qryOgraniczenie_, "TABELA");
        check.Check = Text(*qryOgraniczenie_, "KOD");
    }
    return check;
}

// Example: view V with columns A and B gives "CREATE VIEW V (A, B) AS\r\n" followed by the source
// and ";". With no columns read, the list is left out.
std::string DdlTextGenerator::ViewText(const ViewDefinition& view) {
    std::string text = "CREATE VIEW " + view.Name;
    // The column list keeps the view's own names, and names columns that are bare expressions.
    if (!view.Columns.empty()) {
        text += " (";
        for (size_t i = 0; i < view.Columns.size(); ++i) {
            if (i > 0) text += ", ";
            text += view.Columns[i];
        }
        text += ")";
    }
    text += std::string(" AS") + kCrLf;
    return WithTerminator(text + view.Source, ";");
}

// Example with "^": "SET TERM ^ ;\r\nCREATE TRIGGER T FOR X\r\nACTIVE BEFORE INSERT POSITION
// 0\r\n" followed by the source, "^\r\n" and "SET TERM ; ^". A database trigger has no FOR clause.
std::string DdlTextGenerator::TriggerText(const TriggerDefinition& trigger, const std::string& terminator) {
    std::string text = "SET TERM " + terminator + " ;" + kCrLf + "CREATE TRIGGER " + trigger.Name;
    if (!trigger.Table.empty()) text += " FOR " + trigger.Table;
    text += kCrLf;
    text += std::string(trigger.Inactive ? "INACTIVE" : "ACTIVE") + " " + TypTriggera(trigger.Type) + " " +
            "POSITION " + std::to_string(trigger.Position) + kCrLf;
    text += WithTerminator(trigger.Source, terminator) + kCrLf + "SET TERM ; " + terminator;
    return text;
}

// With no inputs, the name is followed only by a line break. When emptyBody is set, the stored
// source is dropped and replaced by BEGIN/END, so the procedure can be created before the objects
// its real body uses.
std::string DdlTextGenerator::ProcedureText(const ProcedureDefinition& procedure, bool emptyBody,
                                            const std::string& terminator) {
    std::string text = "SET TERM " + terminator + ";" + kCrLf + "CREATE OR ALTER PROCEDURE " + procedure.Name;
    if (!procedure.Inputs.empty()) {
        text += std::string(" (") + kCrLf + ParameterList(procedure.Inputs);
    } else {
        text += kCrLf;
    }
    if (!procedure.Outputs.empty()) text += std::string("RETURNS (") + kCrLf + ParameterList(procedure.Outputs);
    text += std::string("AS") + kCrLf;
    if (emptyBody) {
        text += std::string("BEGIN") + kCrLf;
        // A body that can suspend keeps the procedure selectable for the views and queries that
        // select from it, and returns no rows.
        if (procedure.Selectable) text += std::string("  IF (1 = 0) THEN SUSPEND;") + kCrLf;
        text += "END" + terminator;
    } else {
        text += WithTerminator(procedure.Source, terminator);
    }
    text += kCrLf + std::string("SET TERM ; ") + terminator;
    return text;
}

// With continuation set, the "ALTER TABLE table" header is left out and only "ADD column ..." is
// written. When Type is empty, the column is written without a type, and the server works it out
// from the expression.
std::string DdlTextGenerator::ColumnText(const ComputedColumnDefinition& column, bool continuation) {
    std::string text;
    if (!continuation) text = "ALTER TABLE " + column.Table + kCrLf + "  ";
    text += "ADD " + column.Column;
    if (!column.Type.empty()) text += " " + column.Type;
    text += " COMPUTED BY " + column.Source + ";";
    return text;
}

// Uses the 1-based rank that ReadComputedColumn read, so a re-added column can be moved back to
// its old place.
std::string DdlTextGenerator::ColumnPositionText(const ComputedColumnDefinition& column) {
    return "ALTER TABLE " + column.Table + " ALTER " + column.Column + " POSITION " + std::to_string(column.Position) +
           ";";
}

// Check already begins with CHECK, so this gives "ALTER DOMAIN D ADD CONSTRAINT CHECK (...);".
std::string DdlTextGenerator::DomainText(const DomainCheckDefinition& domain) {
    return WithTerminator("ALTER DOMAIN " + domain.Domain + " ADD CONSTRAINT " + domain.Check, ";");
}

std::string DdlTextGenerator::TableCheckDropText(const TableCheckDefinition& check) {
    return "ALTER TABLE " + check.Table + " DROP CONSTRAINT " + check.Constraint + ";";
}

std::string DdlTextGenerator::TableCheckText(const TableCheckDefinition& check) {
    return WithTerminator(
        "ALTER TABLE " + check.Table + " ADD CONSTRAINT " + check.Constraint + " " + check.Check, ";");
}

std::string DdlTextGenerator::SkryptWidoku(const std::string& name) {
    return ViewText(ReadView(name));
}

std::string DdlTextGenerator::SkryptTriggera(const std::string& name) {
    return TriggerText(ReadTrigger(name), kPsqlTerminator);
}

std::string DdlTextGenerator::SkryptProcedury(const std::string& name, bool emptyBody) {
    return ProcedureText(ReadProcedure(name), emptyBody, kPsqlTerminator);
}

std::string DdlTextGenerator::SkryptKolumny(const std::string& field, const std::string& table, bool continuation,
                                            const std::string& column) {
    return ColumnText(ReadComputedColumn(field, table, column), continuation);
}

std::string DdlTextGenerator::SkryptDomeny(const std::string& domain) {
    return DomainText(ReadDomainCheck(domain));
}

// Reads the current row of qryParametry_. A parameter counts as explicitly typed when it names no
// table and its source is empty or an engine field (RDB$...). With both table and column present,
// it is written TYPE OF COLUMN. With a table but no column, it takes the domain branch. Mechanism
// 1 adds TYPE OF before a domain. A collation is written when the parameter has its own (id 0 or
// more, since null was read as -1), or when an explicit type's field has a non-default one (above
// 0).
std::string DdlTextGenerator::DeklaracjaParametru() const {
    const FbStatement& row = *qryParametry_;
    std::string text = Text(row, "NAZWA");
    const std::string domain = Text(row, "DOMENA");
    const std::string typeTable = Text(row, "TABELA_TYPU");
    const std::string typeColumn = Text(row, "KOLUMNA_TYPU");
    const bool explicitType = typeTable.empty() && (domain.empty() || IsSystemFieldName(domain));
    if (!typeTable.empty() && !typeColumn.empty()) {
        text += " TYPE OF COLUMN " + typeTable + "." + typeColumn;
    } else if (!explicitType) {
        text += (Integer(row, "MECHANIZM") == 1 ? " TYPE OF " : " ") + domain;
    } else {
        text += FieldTypeText(TypeOf(row));
    }
    if (Integer(row, "NIE_NULL") == 1) text += " NOT NULL";
    // A collation given with the parameter, or a type's own that is not its character set's default.
    const std::string collation = Text(row, "SORTOWANIE");
    if (!collation.empty() &&
        (Integer(row, "SORTOWANIE_PARAMETRU") >= 0 || (explicitType && Integer(row, "SORTOWANIE_POLA") > 0))) {
        text += " COLLATE " + collation;
    }
    // The default is appended exactly as stored, after trimming.
    const std::string defaultValue = Trim(Text(row, "WARTOSC_DOMYSLNA"));
    if (!defaultValue.empty()) text += " " + defaultValue;
    return text;
}

// Example: code 1 gives value 2, with AFTER bit 0 and slot 1, so "BEFORE INSERT". Code 17 gives
// value 18, with AFTER bit 0 and slots 1, 2 and 0, so "BEFORE INSERT OR UPDATE".
std::string DdlTextGenerator::TypTriggera(int code) {
    static const char* const kDatabaseEvents[] = {"ON CONNECT", "ON DISCONNECT", "ON TRANSACTION START",
                                                  "ON TRANSACTION COMMIT", "ON TRANSACTION ROLLBACK"};
    if (code >= 8192 && code <= 8196) return kDatabaseEvents[code - 8192];
    // Table triggers: code + 1 holds AFTER in bit 0 and up to three events of two bits each from bit 1
    // on (1 INSERT, 2 UPDATE, 3 DELETE), in the order they were declared.
    if (code < 1 || code > 127) return {};
    static const char* const kEvents[] = {nullptr, "INSERT", "UPDATE", "DELETE"};
    const int value = code + 1;
    const bool after = (value & 1) != 0;
    int slots[3] = {(value >> 1) & 3, (value >> 3) & 3, (value >> 5) & 3};
    // Rejects codes with no first event, with a third event but no second, or with bits above the
    // third slot.
    if (slots[0] == 0 || (slots[1] == 0 && slots[2] != 0) || (value >> 7) != 0) return {};
    // An event repeated in two slots is not a code that was declared, so the result is empty.
    if (slots[0] == slots[1] || (slots[2] != 0 && (slots[2] == slots[0] || slots[2] == slots[1]))) return {};
    std::string text = after ? "AFTER " : "BEFORE ";
    for (int i = 0; i < 3 && slots[i] != 0; ++i) {
        if (i > 0) text += " OR ";
        text += kEvents[slots[i]];
    }
    return text;
}

}  // namespace marlo
