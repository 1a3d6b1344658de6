#pragma once

#include "base/message_list.h"
#include "convert/ddl_text.h"

#include <functional>
#include <memory>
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
inline constexpr char kExternalFunctionCountQuery[] =
    "SELECT COUNT(*) FROM RDB$FUNCTIONS WHERE rdb$module_name IS NOT NULL";
inline constexpr char kConversionEngineVersionQuery[] =
    "SELECT rdb$get_context('SYSTEM', 'ENGINE_VERSION') FROM rdb$database";

inline constexpr char kMessageNoConversionNeeded[] = "Baza nie wymaga konwersji.";
inline constexpr char kMessageConverted[] = "Baza została skonwertowana.";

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
// UDFs are dropped and the objects are recreated as they were. All source texts are read before the
// script changes anything; the script runs through TQ7IBScript.
class TQ7UsuwanieUdf {
public:
    // Create: the connection (attached) and transaction are the caller's and stay so.
    TQ7UsuwanieUdf(FbConnection& database, FbTransaction& transaction, MessageList& messages);
    ~TQ7UsuwanieUdf();
    TQ7UsuwanieUdf(const TQ7UsuwanieUdf&) = delete;
    TQ7UsuwanieUdf& operator=(const TQ7UsuwanieUdf&) = delete;

    // True when the database was converted or needed no conversion; any failure is an exception
    // (FbError for the server's, with the statement at which the script stopped).
    bool Konwertuj();

    // Called before each statement of the script, so that a window can handle its messages.
    std::function<void()> KeepResponsive;

    // The conversion's steps, for callers that want the script without running it: the engine
    // version and the number of external functions as the conversion reads them, the UDF list and
    // dependent objects (read from the database), and the script built from them.
    float EngineVersion();
    int ExternalFunctionCount();
    void LoadUdfList();
    void LoadDependentObjects();
    std::vector<std::string> BuildScript() const;
    // Runs a script on the connection through TQ7IBScript, every definition committed as it
    // succeeds. A statement that the server refuses raises FbError, one that the parser cannot read
    // std::runtime_error; either message ends with the line "Instrukcja: " and the statement's first
    // line.
    void RunScript(std::vector<std::string> script);

    const std::vector<TUdf>& Udfs() const { return udfy_; }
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
    // What a slot acts on, read before anything changes; its texts are written from it once the
    // script's terminator is known.
    struct PlannedObject {
        enum class Kind { Empty, View, Trigger, Columns, DomainCheck, Procedure };
        Kind kind = Kind::Empty;
        ViewDefinition view;
        TriggerDefinition trigger;
        ProcedureDefinition procedure;
        DomainCheckDefinition domain;
        std::vector<ComputedColumnDefinition> columns;    // one ALTER TABLE, first column first
        std::vector<ComputedColumnDefinition> positions;  // put back after the table's last ADD
    };

    void FillSlot(PlannedObject& slot, int type, const std::string& object, const std::string& table,
                  const std::string& column, bool inView, PlannedObject* previous);
    void PlanColumnPositions();
    void ChooseScriptTerminator();
    void WriteTexts();

    FbConnection& database_;
    FbTransaction& transaction_;
    std::vector<TUdf> udfy_;
    MessageList& messages_;
    std::unique_ptr<FbStatement> qryUdf_;
    std::unique_ptr<FbStatement> qryZalezne_;
    DdlTextGenerator ddl_;

    std::vector<std::vector<PlannedObject>> plan_;  // parallel to each UDF's Obiekty
    std::string terminator_ = kPsqlTerminator;
};

}  // namespace marlo
