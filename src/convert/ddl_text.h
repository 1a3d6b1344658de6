#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace marlo {

class FbStatement;
class FbTransaction;

// Line break of generated SQL.
inline constexpr char kSqlLineBreak[] = "\r\n";
// The terminator of PSQL texts unless a text forces another one.
inline constexpr char kPsqlTerminator[] = "^";

// The source queries, lines joined by CR LF. Each keeps the lines the conversion has always sent and
// reads a few columns more, so that an object comes back exactly as it was declared.
extern const char* const kFieldSourceQueryLines[];      // nazwa_pola: KOD_KOLUMNY, KOD_DOMENY, type
extern const char* const kViewSourceQueryLines[];       // nazwa_widoku: RDB$VIEW_SOURCE
extern const char* const kTriggerQueryLines[];          // nazwa_triggera: TABELA ... KOD, SYSTEMOWY
extern const char* const kParameterQueryLines[];        // procedura, kierunek: one row per parameter
extern const char* const kProcedureSourceQueryLines[];  // procedura: RDB$PROCEDURE_SOURCE, TYP_PROCEDURY
extern const char* const kViewColumnsQueryLines[];      // nazwa_widoku: NAZWA per column in order
extern const char* const kColumnPositionQueryLines[];   // tabela, kolumna: POZYCJA (1-based)
extern const char* const kTableCheckQueryLines[];       // nazwa_triggera: OGRANICZENIE, TABELA, KOD
std::string JoinSqlLines(const char* const lines[]);

// What the system tables hold about one object, read before anything is changed, so that its text can
// be written later with whatever terminator the whole script needs.
struct ViewDefinition {
    std::string Name;
    std::vector<std::string> Columns;  // in field position order
    std::string Source;                // the select after AS, with WITH CHECK OPTION when declared
};

struct TriggerDefinition {
    std::string Name;
    std::string Table;  // empty for a database trigger
    bool Inactive = false;
    int Type = 0;
    int Position = 0;
    std::string Source;  // begins with AS
    // Above 0 for the triggers the engine makes itself (CHECK constraints, views WITH CHECK OPTION):
    // the server refuses to drop or create those by name.
    int SystemFlag = 0;
};

struct ProcedureDefinition {
    std::string Name;
    std::vector<std::string> Inputs;  // declarations, as DeklaracjaParametru writes them
    std::vector<std::string> Outputs;
    bool Selectable = false;  // its body suspends: callers select from it
    std::string Source;       // the body after AS
};

struct ComputedColumnDefinition {
    std::string Field;  // the system name of the column's field (RDB$n)
    std::string Table;
    std::string Column;
    std::string Type;    // the stored data type, e.g. "INTEGER"; empty when it cannot be written
    std::string Source;  // the expression with its parentheses
    int Position = 0;    // 1-based place among the table's columns
};

struct DomainCheckDefinition {
    std::string Domain;
    std::string Check;  // begins with CHECK
};

// A CHECK constraint of a table, found through one of the two triggers the engine keeps for it.
struct TableCheckDefinition {
    std::string Constraint;  // its name, also when the engine named it (INTEG_n)
    std::string Table;
    std::string Check;  // begins with CHECK
};

// One row of the parameter query, or the type columns of a field.
struct FieldType {
    int Type = 0;
    int SubType = 0;
    int Precision = 0;
    int Scale = 0;  // as stored: negative
    int CharacterLength = 0;
    int Length = 0;                    // bytes
    std::string CharacterSet;          // of the field; empty when it has none
    std::string DatabaseCharacterSet;  // the database's default
};

// " NUMERIC(15, 2)", " VARCHAR(40) CHARACTER SET KSC_5601", " BLOB SUB_TYPE TEXT" ...: a space and the
// type as a declaration writes it; empty for a type it cannot write. The character set is written when
// it differs from the database's default.
std::string FieldTypeText(const FieldType& type);

// Writes a terminator after a text, on a line of its own when the text's last line holds a line
// comment that would swallow it.
std::string WithTerminator(std::string_view text, std::string_view terminator);

// The texts that recreate views, triggers, procedures, computed columns and domain checks, read from
// the system tables of one database through the connection and transaction it is given.
class DdlTextGenerator {
public:
    explicit DdlTextGenerator(FbTransaction& transaction);
    ~DdlTextGenerator();
    DdlTextGenerator(const DdlTextGenerator&) = delete;
    DdlTextGenerator& operator=(const DdlTextGenerator&) = delete;

    // An object that is not there reads as empty texts.
    ViewDefinition ReadView(const std::string& name);
    TriggerDefinition ReadTrigger(const std::string& name);
    ProcedureDefinition ReadProcedure(const std::string& name);
    ComputedColumnDefinition ReadComputedColumn(const std::string& field, const std::string& table,
                                                const std::string& column);
    DomainCheckDefinition ReadDomainCheck(const std::string& domain);
    // Empty texts when the trigger is not a CHECK constraint's.
    TableCheckDefinition ReadTableCheck(const std::string& trigger);

    // The texts; PSQL is wrapped in SET TERM with the terminator given.
    static std::string ViewText(const ViewDefinition& view);
    static std::string TriggerText(const TriggerDefinition& trigger, const std::string& terminator);
    static std::string ProcedureText(const ProcedureDefinition& procedure, bool emptyBody,
                                     const std::string& terminator);
    static std::string ColumnText(const ComputedColumnDefinition& column, bool continuation);
    static std::string ColumnPositionText(const ComputedColumnDefinition& column);
    static std::string DomainText(const DomainCheckDefinition& domain);
    // The constraint is dropped and added again as its table's, under its own name; the engine makes
    // its triggers anew.
    static std::string TableCheckDropText(const TableCheckDefinition& check);
    static std::string TableCheckText(const TableCheckDefinition& check);

    // Read and written at once, with "^".
    std::string SkryptWidoku(const std::string& name);
    std::string SkryptTriggera(const std::string& name);
    std::string SkryptProcedury(const std::string& name, bool emptyBody);
    std::string SkryptKolumny(const std::string& field, const std::string& table, bool continuation,
                              const std::string& column);
    std::string SkryptDomeny(const std::string& domain);

    // The declaration of the parameter in the current row of the parameter query: its name, then its
    // domain (or TYPE OF domain, TYPE OF COLUMN table.column) or its type, NOT NULL, COLLATE and
    // DEFAULT as declared.
    std::string DeklaracjaParametru() const;
    // BEFORE or AFTER with up to three events in their declared order, or a database trigger's event;
    // empty for a code that is neither.
    static std::string TypTriggera(int code);

private:
    std::vector<std::string> ReadParameters(const std::string& procedure, int direction);

    std::unique_ptr<FbStatement> qryZrodlaPol_;
    std::unique_ptr<FbStatement> qryZrodloWidoku_;
    std::unique_ptr<FbStatement> qryTrigger_;
    std::unique_ptr<FbStatement> qryParametry_;
    std::unique_ptr<FbStatement> qryZrodloProcedury_;
    std::unique_ptr<FbStatement> qryKolumnyWidoku_;
    std::unique_ptr<FbStatement> qryPozycjaKolumny_;
    std::unique_ptr<FbStatement> qryOgraniczenie_;
};

}  // namespace marlo
