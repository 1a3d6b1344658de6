#include "convert/udf_removal.h"

#include "base/text_utils.h"
#include "convert/script_executor.h"
#include "server/fb_connection.h"
#include "server/fb_error.h"
#include "server/fb_statement.h"
#include "server/fb_transaction.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace marlo {

const char* const kUdfListQueryLines[] = {
    "SELECT Upper(Trim(RDB$FUNCTION_NAME))",
    "FROM RDB$FUNCTIONS",
    "WHERE RDB$SYSTEM_FLAG=0 AND",
    "       Upper(Trim(RDB$FUNCTION_NAME)) NOT IN ('SUBSTR', 'LTRIM', 'RTRIM', 'ADDDAY', 'ADDMONTH', 'ADDYEAR', "
    "'STRLEN')",
    nullptr,
};

const char* const kDependencyQueryLines[] = {
    "SELECT Upper(Trim(d.RDB$DEPENDENT_NAME)) AS OBIEKT,",
    "       d.RDB$DEPENDENT_TYPE AS TYP_OBIEKTU,",
    "       Trim(rf.RDB$RELATION_NAME) AS TABELA,",
    "       Trim(rf.RDB$FIELD_NAME) AS KOLUMNA,",
    "       Coalesce(r.RDB$RELATION_TYPE, 0) AS CZY_WIDOK",
    "FROM RDB$DEPENDENCIES d",
    "LEFT OUTER JOIN RDB$RELATION_FIELDS rf ON rf.RDB$FIELD_SOURCE=d.RDB$DEPENDENT_NAME",
    "LEFT OUTER JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME=rf.RDB$RELATION_NAME",
    "WHERE Upper(d.RDB$DEPENDED_ON_NAME)=Upper(:nazwa_udf)",
    nullptr,
};

namespace {

constexpr char kCrLf[] = "\r\n";

// Dependent types of RDB$DEPENDENCIES that the conversion handles.
constexpr int kDependentView = 1;
constexpr int kDependentTrigger = 2;
constexpr int kDependentComputedField = 3;
constexpr int kDependentDomainCheck = 4;
constexpr int kDependentProcedure = 5;
// RDB$RELATION_TYPE of a view. Other relation kinds (global temporary and external tables) keep
// their computed columns like persistent tables do.
constexpr int kRelationTypeView = 1;

int ToInteger(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
    }
    return value;
}

std::string FirstLine(std::string_view text) {
    const std::string trimmed = Trim(text);
    return trimmed.substr(0, trimmed.find_first_of("\r\n"));
}

// Runs a statement whose cursor is closed again whatever happens.
class OpenCursor {
public:
    explicit OpenCursor(FbStatement& statement) : statement_(statement) { statement_.Execute(); }
    ~OpenCursor() { statement_.Close(); }
    OpenCursor(const OpenCursor&) = delete;
    OpenCursor& operator=(const OpenCursor&) = delete;
    bool Fetch() { return statement_.Fetch(); }

private:
    FbStatement& statement_;
};

// The first column of the first row of a query run in the transaction.
std::string SingleValue(FbTransaction& transaction, const char* sql) {
    FbStatement query(transaction);
    query.SetSql(sql);
    OpenCursor cursor(query);
    if (!cursor.Fetch()) throw FbError("The query returned no row: " + std::string(sql));
    return query.Column(0).AsString();
}

}  // namespace

float ConversionEngineVersion(std::string_view versionText) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = versionText.find('.', start);
        parts.push_back(
            versionText.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts.size() < 2) {
        throw std::invalid_argument("The engine version '" + std::string(versionText) + "' cannot be read");
    }
    const int major = ToInteger(parts[0]);
    const int minor = ToInteger(parts[1]);
    float divisor = 1.0f;
    for (size_t i = 0; i < parts[1].size(); ++i) divisor *= 10.0f;
    return static_cast<float>(major) + static_cast<float>(minor) / divisor;
}

std::string ReplacementFunctionsText(const std::string& terminator) {
    const std::string end = "END" + terminator;
    const std::vector<std::string> lines = {
        "SET TERM " + terminator + " ;",
        "",
        "CREATE OR ALTER FUNCTION ltrim (",
        "  val varchar(255)",
        ") returns varchar(255)",
        "AS",
        "BEGIN",
        "  return Trim(leading from val);",
        end,
        "",
        "CREATE OR ALTER FUNCTION rtrim (",
        "\tval varchar(255)",
        ") returns varchar(255)",
        "AS",
        "BEGIN",
        "  return Trim(trailing from val);",
        end,
        "",
        "CREATE OR ALTER FUNCTION substr (",
        "  val VarChar(255),",
        "  vfrom SmallInt,",
        "  vto SmallInt",
        ") returns VarChar(255)",
        "AS",
        "BEGIN",
        "  IF (vto < vfrom) THEN",
        "    return '';",
        "  return SubString(val FROM vfrom FOR (vto + 1 - vfrom));",
        end,
        "",
        "CREATE OR ALTER FUNCTION addDay (",
        "  v timestamp,",
        "  ndays int",
        ") returns timestamp",
        "AS",
        "BEGIN",
        "  return dateadd(ndays day to v);",
        end,
        "",
        "CREATE OR ALTER FUNCTION addMonth (",
        "  v timestamp,",
        "  nmonths int",
        ") returns timestamp",
        "AS",
        "BEGIN",
        "  return dateadd(nmonths month to v);",
        end,
        "",
        "CREATE OR ALTER FUNCTION addYear (",
        "  v timestamp,",
        "  nyears int",
        ") returns timestamp",
        "AS",
        "BEGIN",
        "  return dateadd(nyears year to v);",
        end,
        "",
        "CREATE OR ALTER FUNCTION strlen (",
        "  val varchar(32764) character set none",
        ") returns integer",
        "AS",
        "BEGIN",
        "  return octet_length(val);",
        end,
        "",
        "SET TERM ; " + terminator,
    };
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += kCrLf;
        text += lines[i];
    }
    return text;
}

std::string ChooseTerminator(const std::vector<std::string_view>& psqlTexts) {
    auto unused = [&psqlTexts](const std::string& candidate) {
        return std::none_of(psqlTexts.begin(), psqlTexts.end(), [&candidate](std::string_view text) {
            return text.find(candidate) != std::string_view::npos;
        });
    };
    // None of these is a Firebird operator; "^" first, as the application's scripts always had it.
    for (const char* candidate : {"^", "#", "!!", "@", "&"}) {
        if (unused(candidate)) return candidate;
    }
    for (int i = 0;; ++i) {
        const std::string candidate = "#" + std::to_string(i) + "#";
        if (unused(candidate)) return candidate;
    }
}

TQ7UsuwanieUdf::TQ7UsuwanieUdf(FbConnection& database, FbTransaction& transaction, MessageList& messages)
    : database_(database),
      transaction_(transaction),
      messages_(messages),
      qryUdf_(std::make_unique<FbStatement>(transaction)),
      qryZalezne_(std::make_unique<FbStatement>(transaction)),
      ddl_(transaction) {
    qryUdf_->SetSql(JoinSqlLines(kUdfListQueryLines));
    qryZalezne_->SetSql(JoinSqlLines(kDependencyQueryLines));
}

TQ7UsuwanieUdf::~TQ7UsuwanieUdf() = default;

float TQ7UsuwanieUdf::EngineVersion() {
    return ConversionEngineVersion(SingleValue(transaction_, kConversionEngineVersionQuery));
}

int TQ7UsuwanieUdf::ExternalFunctionCount() {
    return ToInteger(SingleValue(transaction_, kExternalFunctionCountQuery));
}

void TQ7UsuwanieUdf::LoadUdfList() {
    std::vector<TUdf> udfs;
    OpenCursor cursor(*qryUdf_);
    while (cursor.Fetch()) udfs.push_back(TUdf{qryUdf_->Column(0).AsString(), {}});
    udfy_ = std::move(udfs);
    plan_.assign(udfy_.size(), {});
}

void TQ7UsuwanieUdf::LoadDependentObjects() {
    struct Row {
        std::string object;
        int type = 0;
        std::string table;
        std::string column;
        int relationType = 0;
    };
    // Keyed by what the statements act on, so that an object reached by several rows, or through
    // several UDFs, is removed and recreated once: a view is the same object whether a row names it or
    // one of its computed fields.
    std::set<std::string> handled;
    plan_.assign(udfy_.size(), {});
    for (size_t u = 0; u < udfy_.size(); ++u) {
        std::vector<Row> rows;
        qryZalezne_->SetParamText("nazwa_udf", udfy_[u].Nazwa);
        {
            OpenCursor cursor(*qryZalezne_);
            while (cursor.Fetch()) {
                rows.push_back(Row{qryZalezne_->Column("OBIEKT").AsString(),
                                   qryZalezne_->Column("TYP_OBIEKTU").AsInteger(),
                                   qryZalezne_->Column("TABELA").AsString(), qryZalezne_->Column("KOLUMNA").AsString(),
                                   qryZalezne_->Column("CZY_WIDOK").AsInteger()});
            }
        }
        udfy_[u].Obiekty.assign(rows.size(), TObiekt{});
        plan_[u].assign(rows.size(), PlannedObject{});
        for (size_t r = 0; r < rows.size(); ++r) {
            const Row& row = rows[r];
            const bool inView = row.type == kDependentComputedField && row.relationType == kRelationTypeView;
            std::vector<std::string> keys;
            switch (row.type) {
            case kDependentView: keys = {"V:" + row.object}; break;
            case kDependentTrigger: keys = {"T:" + row.object}; break;
            case kDependentComputedField:
                keys = {"F:" + row.object};
                if (inView) keys.push_back("V:" + row.table);
                break;
            case kDependentDomainCheck: keys = {"D:" + row.object}; break;
            case kDependentProcedure: keys = {"P:" + row.object}; break;
            default: keys = {std::to_string(row.type) + ":" + row.object}; break;
            }
            for (std::string& key : keys) key = UpperCase1250(key);
            if (std::any_of(keys.begin(), keys.end(),
                            [&handled](const std::string& key) { return handled.count(key) > 0; })) {
                continue;
            }
            handled.insert(keys.begin(), keys.end());
            FillSlot(plan_[u][r], row.type, row.object, row.table, row.column, inView,
                     r > 0 ? &plan_[u][r - 1] : nullptr);
        }
    }
    PlanColumnPositions();
    ChooseScriptTerminator();
    WriteTexts();
}

void TQ7UsuwanieUdf::FillSlot(PlannedObject& slot, int type, const std::string& object, const std::string& table,
                              const std::string& column, bool inView, PlannedObject* previous) {
    using Kind = PlannedObject::Kind;
    switch (type) {
    case kDependentView:
        slot.kind = Kind::View;
        slot.view = ddl_.ReadView(object);
        break;
    case kDependentTrigger:
        slot.trigger = ddl_.ReadTrigger(object);
        // The engine's own triggers (CHECK constraints, views WITH CHECK OPTION) cannot be dropped or
        // created by name; they go and come with their table's constraint or their view.
        if (slot.trigger.SystemFlag == 0) slot.kind = Kind::Trigger;
        break;
    case kDependentComputedField:
        if (table.empty()) break;
        if (inView) {
            slot.kind = Kind::View;
            slot.view = ddl_.ReadView(table);
        } else if (previous != nullptr && previous->kind == Kind::Columns && previous->columns.front().Table == table) {
            // Joins the ALTER TABLE of the slot directly before; this slot stays empty.
            previous->columns.push_back(ddl_.ReadComputedColumn(object, table, column));
        } else {
            slot.kind = Kind::Columns;
            slot.columns.push_back(ddl_.ReadComputedColumn(object, table, column));
        }
        break;
    case kDependentDomainCheck:
        slot.kind = Kind::DomainCheck;
        slot.domain = ddl_.ReadDomainCheck(object);
        break;
    case kDependentProcedure:
        slot.kind = Kind::Procedure;
        slot.procedure = ddl_.ReadProcedure(object);
        break;
    default: break;
    }
}

void TQ7UsuwanieUdf::PlanColumnPositions() {
    // A column added back lands at the end of its table; once every column of a table is back (after
    // its last ALTER TABLE) each is moved to its old place, the lowest first, so that the order of the
    // table's columns is what it was.
    std::map<std::string, std::pair<PlannedObject*, std::vector<ComputedColumnDefinition>>> tables;
    for (auto& slots : plan_) {
        for (PlannedObject& slot : slots) {
            if (slot.kind != PlannedObject::Kind::Columns) continue;
            auto& [last, columns] = tables[slot.columns.front().Table];
            last = &slot;
            columns.insert(columns.end(), slot.columns.begin(), slot.columns.end());
        }
    }
    for (auto& [table, entry] : tables) {
        auto& [last, columns] = entry;
        std::stable_sort(columns.begin(), columns.end(),
                         [](const auto& a, const auto& b) { return a.Position < b.Position; });
        for (const ComputedColumnDefinition& column : columns) {
            if (column.Position > 0) last->positions.push_back(column);
        }
    }
}

void TQ7UsuwanieUdf::ChooseScriptTerminator() {
    std::vector<std::string_view> texts;
    for (const auto& slots : plan_) {
        for (const PlannedObject& slot : slots) {
            if (slot.kind == PlannedObject::Kind::Trigger) texts.push_back(slot.trigger.Source);
            if (slot.kind == PlannedObject::Kind::Procedure) {
                texts.push_back(slot.procedure.Source);
                for (const std::string& declaration : slot.procedure.Inputs) texts.push_back(declaration);
                for (const std::string& declaration : slot.procedure.Outputs) texts.push_back(declaration);
            }
        }
    }
    terminator_ = ChooseTerminator(texts);
}

void TQ7UsuwanieUdf::WriteTexts() {
    using Kind = PlannedObject::Kind;
    for (size_t u = 0; u < udfy_.size(); ++u) {
        for (size_t r = 0; r < plan_[u].size(); ++r) {
            const PlannedObject& slot = plan_[u][r];
            TObiekt& texts = udfy_[u].Obiekty[r];
            switch (slot.kind) {
            case Kind::Empty: texts = TObiekt{}; break;
            case Kind::View:
                texts.Usun = "DROP VIEW " + slot.view.Name + ";";
                texts.Odtworz = DdlTextGenerator::ViewText(slot.view);
                break;
            case Kind::Trigger:
                texts.Usun = "DROP TRIGGER " + slot.trigger.Name + ";";
                texts.Odtworz = DdlTextGenerator::TriggerText(slot.trigger, terminator_);
                break;
            case Kind::Columns: {
                const std::string& table = slot.columns.front().Table;
                texts.Usun = "ALTER TABLE " + table + kCrLf + "  DROP " + slot.columns.front().Column + ";";
                texts.Odtworz = DdlTextGenerator::ColumnText(slot.columns.front(), false);
                for (size_t c = 1; c < slot.columns.size(); ++c) {
                    texts.Usun.pop_back();
                    texts.Usun += std::string(",") + kCrLf + "  DROP " + slot.columns[c].Column + ";";
                    texts.Odtworz.pop_back();
                    texts.Odtworz +=
                        std::string(",") + kCrLf + "  " + DdlTextGenerator::ColumnText(slot.columns[c], true);
                }
                for (const ComputedColumnDefinition& column : slot.positions) {
                    texts.Odtworz += kCrLf + DdlTextGenerator::ColumnPositionText(column);
                }
                break;
            }
            case Kind::DomainCheck:
                texts.Usun = "ALTER DOMAIN " + slot.domain.Domain + " DROP CONSTRAINT;";
                texts.Odtworz = DdlTextGenerator::DomainText(slot.domain);
                break;
            case Kind::Procedure:
                texts.Usun = DdlTextGenerator::ProcedureText(slot.procedure, true, terminator_);
                texts.Odtworz = DdlTextGenerator::ProcedureText(slot.procedure, false, terminator_);
                break;
            }
        }
    }
}

std::vector<std::string> TQ7UsuwanieUdf::BuildScript() const {
    std::vector<std::string> script;
    script.push_back("/*------------------- usuwanie obiektów -------------------*/");
    for (const TUdf& udf : udfy_) {
        for (const TObiekt& object : udf.Obiekty) {
            if (!object.Usun.empty()) script.push_back(object.Usun);
        }
    }
    script.insert(script.end(), {"COMMIT;", "", ""});
    script.push_back(std::string("/*------------------- robimy tylko wrappery do niektórych funkcji,") + kCrLf +
                     "                      gdyż nie ma jak bezpiecznie przerobić" + kCrLf +
                     "                      kodu wszelkich zależnych ------------*/");
    script.push_back(ReplacementFunctionsText(terminator_));
    script.insert(script.end(), {"", ""});
    script.push_back("/*------------------- kasowanie UDF-ów --------------------*/");
    for (const TUdf& udf : udfy_) script.push_back("DROP EXTERNAL FUNCTION " + udf.Nazwa + ";");
    script.insert(script.end(), {"COMMIT;", "", ""});
    script.push_back("/*------------------- regenerowanie obiektów --------------*/");
    for (const TUdf& udf : udfy_) {
        for (const TObiekt& object : udf.Obiekty) {
            if (object.Odtworz.empty()) continue;
            script.push_back(object.Odtworz);
            script.push_back("");
        }
    }
    script.push_back("COMMIT;");
    return script;
}

bool TQ7UsuwanieUdf::Konwertuj() {
    if (EngineVersion() < 4.0f || ExternalFunctionCount() == 0) {
        messages_.push_back(kMessageNoConversionNeeded);
        messages_.push_back("");
        return true;
    }
    LoadUdfList();
    LoadDependentObjects();

    try {
        RunScript(BuildScript());
    } catch (...) {
        messages_.push_back("");
        throw;
    }
    messages_.push_back(kMessageConverted);
    messages_.push_back("");
    return true;
}

void TQ7UsuwanieUdf::RunScript(std::vector<std::string> script) {
    // Where the script stopped, so that the message says which statement the server or the parser
    // refused. A statement the parser cannot read ends the run quietly; it is a failure all the same.
    struct Stop {
        std::string error;
        std::string statement;
        bool parser = false;
    };
    std::optional<Stop> stop;
    {
        TQ7IBScript runner(database_.Client());
        runner.SetDatabase(&database_);
        runner.SetTransaction(&transaction_);
        runner.SetScript(std::move(script));
        runner.KeepResponsive = KeepResponsive;
        runner.OnParseError = [&stop](ScriptEventSender&, const std::string& error, const std::string& sqlText,
                                      int32_t) {
            stop = Stop{error, sqlText, true};
        };
        runner.OnExecuteError = [&stop](ScriptEventSender&, const std::string& error, const std::string& sqlText,
                                        int32_t, bool& ignore) {
            stop = Stop{error, sqlText, false};
            ignore = false;
        };
        runner.ExecuteScript();
    }
    if (!stop) return;
    // The server's message already breaks its lines with LF.
    const std::string message = stop->error + "\nInstrukcja: " + FirstLine(stop->statement);
    if (stop->parser) throw std::runtime_error(message);
    throw FbError(message);
}

}  // namespace marlo
