#pragma once

#include "base/message_list.h"
#include "convert/ddl_text.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlo {

class FbConnection;
class FbStatement;
class FbTransaction;

// One object that depends on a UDF: the statements that remove it (or its use of the UDF) and the
// ones that recreate it, each a complete script text; empty means nothing to add.
struct TObiekt {
    std::string Usun;
    std::string Odtworz;
};

// One UDF to drop and the objects that depend on it, one slot per row of the dependency query.
struct TUdf {
    std::string Nazwa;  // trimmed, upper case
    std::vector<TObiekt> Obiekty;
};

extern const char* const kUdfListQueryLines[];
extern const char* const kDependencyQueryLines[];
// What depends on a relation (obiekt), or on one column of a table (tabela, kolumna): the columns of
// kDependencyQueryLines. And the user's triggers of a view (widok): OBIEKT.
extern const char* const kRelationDependentsQueryLines[];
extern const char* const kColumnDependentsQueryLines[];
extern const char* const kViewTriggersQueryLines[];
inline constexpr char kExternalFunctionCountQuery[] =
    "SELECT COUNT(*) FROM RDB$FUNCTIONS WHERE rdb$module_name IS NOT NULL";
inline constexpr char kConversionEngineVersionQuery[] =
    "SELECT rdb$get_context('SYSTEM', 'ENGINE_VERSION') FROM rdb$database";

inline constexpr char kMessageNoConversionNeeded[] = "Baza nie wymaga konwersji.";
inline constexpr char kMessageConverted[] = "Baza została skonwertowana.";
inline constexpr char kMessageRolledBack[] = "Info: zmiany w bazie zostały wycofane, baza pozostała bez zmian.";

// How long the conversion waits for an object that another attachment holds before it gives up.
inline constexpr int kConversionLockTimeoutSeconds = 10;

// The conversion's reading of an engine version text: major + minor / 10^(digits of minor), so
// "4.0.2" is 4.0, "3.0.12" 3.0 and "2.5.9" 2.5. Throws std::invalid_argument for text with fewer
// than two parts or a part that is not a number.
float ConversionEngineVersion(std::string_view versionText);

// The seven functions that the application keeps, as PSQL functions, with the terminator given.
std::string ReplacementFunctionsText(const std::string& terminator = kPsqlTerminator);

// The terminator for the PSQL of a script: "^" unless one of the texts holds it (Firebird's "^=",
// "^<" and "^>" would cut a body there), else the first of a few others that none holds.
std::string ChooseTerminator(const std::vector<std::string_view>& psqlTexts);

// Converts a database restored on a 4.0 server so that it no longer depends on UDFs: every object
// that uses a UDF is removed, seven PSQL functions take the place of the application's functions, the
// UDFs are dropped and the objects are recreated as they were. Objects that stand in the way of a
// removal (a view, procedure or trigger that uses a removed view or computed column, and so on down
// the chain) join the conversion. All source texts are read before the script changes anything; the
// script runs through TQ7IBScript in one transaction, so a database is converted whole or not at all.
class TQ7UsuwanieUdf {
public:
    // Create: the connection (attached) and transaction are the caller's and stay so.
    TQ7UsuwanieUdf(FbConnection& database, FbTransaction& transaction, MessageList& messages);
    ~TQ7UsuwanieUdf();
    TQ7UsuwanieUdf(const TQ7UsuwanieUdf&) = delete;
    TQ7UsuwanieUdf& operator=(const TQ7UsuwanieUdf&) = delete;

    // True when the database was converted or needed no conversion. False when the script failed:
    // its changes are rolled back and the message list gets the error, kMessageRolledBack and an
    // empty line. A failure while the database is read (nothing changed yet) is an exception.
    bool Konwertuj();

    // Called before each statement of the script, so that a window can handle its messages.
    std::function<void()> KeepResponsive;
    // The script's transaction waits this long for a lock (an object another attachment uses).
    int LockTimeoutSeconds = kConversionLockTimeoutSeconds;

    // The conversion's steps, for callers that want the script without running it: the engine
    // version and the number of external functions as the conversion reads them, the UDF list and
    // dependent objects (read from the database, those reached through other objects included), and
    // the script built from them.
    float EngineVersion();
    int ExternalFunctionCount();
    void LoadUdfList();
    void LoadDependentObjects();
    std::vector<std::string> BuildScript() const;
    // Runs a script on the connection through TQ7IBScript in one transaction of its own (AutoDDL
    // off, LockTimeoutSeconds), committed at the script's COMMIT or, when none is left, at its end.
    // A statement that the server refuses, or a failed commit, raises FbError, one that the parser
    // cannot read std::runtime_error; either message ends with the line "Instrukcja: " and the
    // statement's first line, and the transaction is rolled back first.
    void RunScript(std::vector<std::string> script);

    const std::vector<TUdf>& Udfs() const { return udfy_; }
    // The texts of the objects that no UDF slot holds: those reached only through other objects.
    std::vector<TObiekt> IndirectObjects() const;
    // The terminator the PSQL texts of the script use (chosen while the objects are loaded).
    const std::string& Terminator() const { return terminator_; }

    // The recreation texts, read from the database now (with "^").
    std::string SkryptWidoku(const std::string& name) { return ddl_.SkryptWidoku(name); }
    std::string SkryptTriggera(const std::string& name) { return ddl_.SkryptTriggera(name); }
    std::string SkryptProcedury(const std::string& name, bool emptyBody) {
        return ddl_.SkryptProcedury(name, emptyBody);
    }
    std::string SkryptKolumny(const std::string& field, const std::string& table, bool continuation,
                              const std::string& column) {
        return ddl_.SkryptKolumny(field, table, continuation, column);
    }
    std::string SkryptDomeny(const std::string& domain) { return ddl_.SkryptDomeny(domain); }
    static std::string TypTriggera(int code) { return DdlTextGenerator::TypTriggera(code); }

private:
    // One object the conversion handles (a slot's or one reached through another), read before
    // anything changes; its texts are written once the script's terminator and order are known.
    struct PlannedObject {
        enum class Kind { View, Trigger, Columns, DomainCheck, Procedure, TableCheck };
        Kind kind = Kind::View;
        ViewDefinition view;
        TriggerDefinition trigger;
        ProcedureDefinition procedure;
        DomainCheckDefinition domain;
        TableCheckDefinition check;
        std::vector<ComputedColumnDefinition> columns;    // one ALTER TABLE, first column first
        std::vector<ComputedColumnDefinition> positions;  // put back after the table's last ADD
        std::vector<int> dependsOn;  // objects of the plan that must be there before it is created
        bool indirect = false;       // no slot holds it
        TObiekt texts;
    };
    // A row of a dependency query.
    struct DependentRow {
        std::string object;
        int type = 0;
        std::string table;
        std::string column;
        int relationType = 0;
    };
    struct Resolved {
        int object = -1;  // index into objects_, -1 for a row the conversion leaves alone
        bool added = false;
    };

    std::vector<DependentRow> ReadRows(FbStatement& query);
    Resolved Resolve(const DependentRow& row, int joinWith);
    std::optional<int> Find(const std::string& key) const;  // the object, or -1 when left alone
    int Add(const std::string& key, PlannedObject object);
    void AddIndirectObjects();
    void AddEdge(int dependent, int object);
    void PlanOrder();
    void PlanColumnPositions();
    void ChooseScriptTerminator();
    void WriteTexts();

    FbConnection& database_;
    FbTransaction& transaction_;
    std::vector<TUdf> udfy_;
    MessageList& messages_;
    std::unique_ptr<FbStatement> qryUdf_;
    std::unique_ptr<FbStatement> qryZalezne_;
    std::unique_ptr<FbStatement> qryZalezneOdRelacji_;
    std::unique_ptr<FbStatement> qryZalezneOdKolumny_;
    std::unique_ptr<FbStatement> qryTriggeryWidoku_;
    DdlTextGenerator ddl_;

    std::vector<PlannedObject> objects_;     // in the order found
    std::map<std::string, int> handled_;     // by what the statements act on; -1 for objects left alone
    std::vector<std::vector<int>> slots_;    // per UDF and row: the object the row added, or -1
    std::vector<int> removalOrder_;          // procedures emptied first, then dependents before what they use
    std::vector<int> creationOrder_;         // what is used before its dependents, procedures last
    std::string terminator_ = kPsqlTerminator;
};

}  // namespace marlo
