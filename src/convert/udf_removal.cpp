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

// Relations are found by their exact names (as the dependency rows hold them), so that the lookups go
// through the system tables' indexes.
const char* const kRelationDependentsQueryLines[] = {
    "SELECT Upper(Trim(d.RDB$DEPENDENT_NAME)) AS OBIEKT,",
    "       d.RDB$DEPENDENT_TYPE AS TYP_OBIEKTU,",
    "       Trim(rf.RDB$RELATION_NAME) AS TABELA,",
    "       Trim(rf.RDB$FIELD_NAME) AS KOLUMNA,",
    "       Coalesce(r.RDB$RELATION_TYPE, 0) AS CZY_WIDOK",
    "FROM RDB$DEPENDENCIES d",
    "LEFT OUTER JOIN RDB$RELATION_FIELDS rf ON rf.RDB$FIELD_SOURCE=d.RDB$DEPENDENT_NAME",
    "LEFT OUTER JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME=rf.RDB$RELATION_NAME",
    "WHERE d.RDB$DEPENDED_ON_NAME=:obiekt AND d.RDB$DEPENDED_ON_TYPE IN (0, 1)",
    nullptr,
};

const char* const kColumnDependentsQueryLines[] = {
    "SELECT Upper(Trim(d.RDB$DEPENDENT_NAME)) AS OBIEKT,",
    "       d.RDB$DEPENDENT_TYPE AS TYP_OBIEKTU,",
    "       Trim(rf.RDB$RELATION_NAME) AS TABELA,",
    "       Trim(rf.RDB$FIELD_NAME) AS KOLUMNA,",
    "       Coalesce(r.RDB$RELATION_TYPE, 0) AS CZY_WIDOK",
    "FROM RDB$DEPENDENCIES d",
    "LEFT OUTER JOIN RDB$RELATION_FIELDS rf ON rf.RDB$FIELD_SOURCE=d.RDB$DEPENDENT_NAME",
    "LEFT OUTER JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME=rf.RDB$RELATION_NAME",
    "WHERE d.RDB$DEPENDED_ON_NAME=:tabela AND d.RDB$DEPENDED_ON_TYPE=0 AND d.RDB$FIELD_NAME=:kolumna",
    nullptr,
};

// A view's own triggers have no dependency row on it, yet DROP VIEW takes them along.
const char* const kViewTriggersQueryLines[] = {
    "SELECT Upper(Trim(RDB$TRIGGER_NAME)) AS OBIEKT",
    "FROM RDB$TRIGGERS",
    "WHERE RDB$RELATION_NAME=:widok AND Coalesce(RDB$SYSTEM_FLAG, 0)=0",
    "ORDER BY RDB$TRIGGER_SEQUENCE, RDB$TRIGGER_NAME",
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
// RDB$SYSTEM_FLAG of the triggers the engine keeps for a table's CHECK constraint and for a view
// WITH CHECK OPTION.
constexpr int kCheckConstraintTrigger = 3;
constexpr int kViewCheckTrigger = 5;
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
      qryZalezneOdRelacji_(std::make_unique<FbStatement>(transaction)),
      qryZalezneOdKolumny_(std::make_unique<FbStatement>(transaction)),
      qryTriggeryWidoku_(std::make_unique<FbStatement>(transaction)),
      ddl_(transaction) {
    qryUdf_->SetSql(JoinSqlLines(kUdfListQueryLines));
    qryZalezne_->SetSql(JoinSqlLines(kDependencyQueryLines));
    qryZalezneOdRelacji_->SetSql(JoinSqlLines(kRelationDependentsQueryLines));
    qryZalezneOdKolumny_->SetSql(JoinSqlLines(kColumnDependentsQueryLines));
    qryTriggeryWidoku_->SetSql(JoinSqlLines(kViewTriggersQueryLines));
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
    slots_.assign(udfy_.size(), {});
}

std::vector<TQ7UsuwanieUdf::DependentRow> TQ7UsuwanieUdf::ReadRows(FbStatement& query) {
    std::vector<DependentRow> rows;
    OpenCursor cursor(query);
    while (cursor.Fetch()) {
        rows.push_back(DependentRow{query.Column("OBIEKT").AsString(), query.Column("TYP_OBIEKTU").AsInteger(),
                                    query.Column("TABELA").AsString(), query.Column("KOLUMNA").AsString(),
                                    query.Column("CZY_WIDOK").AsInteger()});
    }
    return rows;
}

void TQ7UsuwanieUdf::LoadDependentObjects() {
    objects_.clear();
    handled_.clear();
    slots_.assign(udfy_.size(), {});
    for (size_t u = 0; u < udfy_.size(); ++u) {
        qryZalezne_->SetParamText("nazwa_udf", udfy_[u].Nazwa);
        const std::vector<DependentRow> rows = ReadRows(*qryZalezne_);
        udfy_[u].Obiekty.assign(rows.size(), TObiekt{});
        slots_[u].assign(rows.size(), -1);
        for (size_t r = 0; r < rows.size(); ++r) {
            // A computed column may join the ALTER TABLE of the slot directly before.
            const Resolved resolved = Resolve(rows[r], r > 0 ? slots_[u][r - 1] : -1);
            if (resolved.added) slots_[u][r] = resolved.object;
        }
    }
    AddIndirectObjects();
    PlanOrder();
    PlanColumnPositions();
    ChooseScriptTerminator();
    WriteTexts();
}

std::optional<int> TQ7UsuwanieUdf::Find(const std::string& key) const {
    const auto found = handled_.find(key);
    if (found == handled_.end()) return std::nullopt;
    return found->second;
}

int TQ7UsuwanieUdf::Add(const std::string& key, PlannedObject object) {
    objects_.push_back(std::move(object));
    const int index = static_cast<int>(objects_.size() - 1);
    handled_[key] = index;
    return index;
}

// Keys name what the statements act on, so that an object reached by several rows, through several
// UDFs or through other objects is removed and recreated once: a view is the same object whether a
// row names it, one of its computed fields or one of its check triggers.
TQ7UsuwanieUdf::Resolved TQ7UsuwanieUdf::Resolve(const DependentRow& row, int joinWith) {
    using Kind = PlannedObject::Kind;
    auto view = [this](const std::string& name) -> Resolved {
        const std::string key = UpperCase1250("V:" + name);
        if (const std::optional<int> found = Find(key)) return {*found, false};
        PlannedObject object;
        object.kind = Kind::View;
        object.view = ddl_.ReadView(name);
        return {Add(key, std::move(object)), true};
    };
    switch (row.type) {
    case kDependentView: return view(row.object);
    case kDependentTrigger: {
        const std::string key = UpperCase1250("T:" + row.object);
        if (const std::optional<int> found = Find(key)) return {*found, false};
        PlannedObject object;
        object.trigger = ddl_.ReadTrigger(row.object);
        if (object.trigger.SystemFlag == 0) {
            object.kind = Kind::Trigger;
            return {Add(key, std::move(object)), true};
        }
        // The engine's own triggers cannot be dropped or created by name: a CHECK constraint goes and
        // comes as its table's constraint, a view's check triggers with the view.
        Resolved resolved;
        if (object.trigger.SystemFlag == kCheckConstraintTrigger) {
            TableCheckDefinition check = ddl_.ReadTableCheck(row.object);
            if (!check.Constraint.empty()) {
                const std::string checkKey = UpperCase1250("K:" + check.Table + "." + check.Constraint);
                if (const std::optional<int> found = Find(checkKey)) {
                    resolved = {*found, false};
                } else {
                    PlannedObject constraint;
                    constraint.kind = Kind::TableCheck;
                    constraint.check = std::move(check);
                    resolved = {Add(checkKey, std::move(constraint)), true};
                }
            }
        } else if (object.trigger.SystemFlag == kViewCheckTrigger && !object.trigger.Table.empty()) {
            resolved = view(object.trigger.Table);
        }
        handled_[key] = resolved.object;
        return resolved;
    }
    case kDependentComputedField: {
        if (row.table.empty()) return {};
        if (row.relationType == kRelationTypeView) return view(row.table);
        const std::string key = UpperCase1250("C:" + row.table + "." + row.column);
        if (const std::optional<int> found = Find(key)) return {*found, false};
        ComputedColumnDefinition column = ddl_.ReadComputedColumn(row.object, row.table, row.column);
        if (joinWith >= 0 && objects_[joinWith].kind == Kind::Columns &&
            objects_[joinWith].columns.front().Table == row.table) {
            // Joins the ALTER TABLE of the slot directly before; this slot stays empty.
            objects_[joinWith].columns.push_back(std::move(column));
            handled_[key] = joinWith;
            return {joinWith, false};
        }
        PlannedObject object;
        object.kind = Kind::Columns;
        object.columns.push_back(std::move(column));
        return {Add(key, std::move(object)), true};
    }
    case kDependentDomainCheck: {
        const std::string key = UpperCase1250("D:" + row.object);
        if (const std::optional<int> found = Find(key)) return {*found, false};
        PlannedObject object;
        object.kind = Kind::DomainCheck;
        object.domain = ddl_.ReadDomainCheck(row.object);
        return {Add(key, std::move(object)), true};
    }
    case kDependentProcedure: {
        const std::string key = UpperCase1250("P:" + row.object);
        if (const std::optional<int> found = Find(key)) return {*found, false};
        PlannedObject object;
        object.kind = Kind::Procedure;
        object.procedure = ddl_.ReadProcedure(row.object);
        return {Add(key, std::move(object)), true};
    }
    default: return {};
    }
}

void TQ7UsuwanieUdf::AddEdge(int dependent, int object) {
    if (dependent < 0 || dependent == object) return;
    std::vector<int>& before = objects_[dependent].dependsOn;
    if (std::find(before.begin(), before.end(), object) == before.end()) before.push_back(object);
}

void TQ7UsuwanieUdf::AddIndirectObjects() {
    using Kind = PlannedObject::Kind;
    // Whatever uses a view that goes, or a computed column that goes, cannot stay as it is: it joins
    // the conversion, and so on down the chain. Procedures are only emptied and triggers and checks
    // only dropped, so nothing has to follow them. Objects are added behind, so one pass visits all.
    for (size_t i = 0; i < objects_.size(); ++i) {
        const int index = static_cast<int>(i);
        auto follow = [this, index](const std::vector<DependentRow>& rows) {
            for (const DependentRow& row : rows) {
                const Resolved resolved = Resolve(row, -1);
                if (resolved.added) objects_[resolved.object].indirect = true;
                AddEdge(resolved.object, index);
            }
        };
        if (objects_[i].kind == Kind::View) {
            const std::string name = objects_[i].view.Name;
            qryZalezneOdRelacji_->SetParamText("obiekt", name);
            follow(ReadRows(*qryZalezneOdRelacji_));
            std::vector<DependentRow> triggers;
            qryTriggeryWidoku_->SetParamText("widok", name);
            {
                OpenCursor cursor(*qryTriggeryWidoku_);
                while (cursor.Fetch()) {
                    triggers.push_back(DependentRow{qryTriggeryWidoku_->Column("OBIEKT").AsString(), kDependentTrigger,
                                                    {}, {}, 0});
                }
            }
            follow(triggers);
        } else if (objects_[i].kind == Kind::Columns) {
            const std::vector<ComputedColumnDefinition> columns = objects_[i].columns;
            for (const ComputedColumnDefinition& column : columns) {
                qryZalezneOdKolumny_->SetParamText("tabela", column.Table);
                qryZalezneOdKolumny_->SetParamText("kolumna", column.Column);
                follow(ReadRows(*qryZalezneOdKolumny_));
            }
        }
    }
}

namespace {

// The nodes in an order where each comes after those it must follow, otherwise in the order given
// (earliest first). A cycle, which a valid database cannot hold between the objects removed, is broken
// at its earliest node; the server then refuses a statement and the transaction is rolled back.
std::vector<int> StableOrder(const std::vector<int>& nodes, const std::map<int, std::vector<int>>& follows) {
    std::map<int, int> waiting;           // node: how many of those it follows are not placed yet
    std::map<int, std::vector<int>> next;  // node: those that follow it
    const std::set<int> present(nodes.begin(), nodes.end());
    for (int node : nodes) {
        waiting[node] = 0;
        const auto found = follows.find(node);
        if (found == follows.end()) continue;
        for (int before : found->second) {
            if (present.count(before) == 0) continue;
            ++waiting[node];
            next[before].push_back(node);
        }
    }
    std::set<int> ready;
    for (int node : nodes) {
        if (waiting[node] == 0) ready.insert(node);
    }
    std::vector<int> order;
    std::set<int> placed;
    while (order.size() < nodes.size()) {
        if (ready.empty()) {
            for (int node : nodes) {
                if (placed.count(node) == 0) {
                    ready.insert(node);
                    break;
                }
            }
        }
        const int node = *ready.begin();
        ready.erase(ready.begin());
        if (!placed.insert(node).second) continue;
        order.push_back(node);
        for (int after : next[node]) {
            if (--waiting[after] == 0 && placed.count(after) == 0) ready.insert(after);
        }
    }
    return order;
}

}  // namespace

void TQ7UsuwanieUdf::PlanOrder() {
    using Kind = PlannedObject::Kind;
    std::vector<int> procedures;
    std::vector<int> others;
    std::map<int, std::vector<int>> usedFirst;  // an object: what must exist before it is created
    std::map<int, std::vector<int>> usersFirst;  // an object: what must go before it is removed
    for (size_t i = 0; i < objects_.size(); ++i) {
        const int index = static_cast<int>(i);
        if (objects_[i].kind == Kind::Procedure) {
            procedures.push_back(index);
            continue;
        }
        others.push_back(index);
        for (int before : objects_[i].dependsOn) {
            usedFirst[index].push_back(before);
            usersFirst[before].push_back(index);
        }
    }
    // Procedures are emptied before anything goes (so nothing that goes is still called; and on
    // Firebird 4.0 a domain's check can be dropped in the same transaction as the UDF only after the
    // procedures that use the domain were altered), and get their bodies back after everything else
    // is there again.
    removalOrder_ = procedures;
    for (int index : StableOrder(others, usersFirst)) removalOrder_.push_back(index);
    creationOrder_ = StableOrder(others, usedFirst);
    creationOrder_.insert(creationOrder_.end(), procedures.begin(), procedures.end());
}

void TQ7UsuwanieUdf::PlanColumnPositions() {
    // A column added back lands at the end of its table; once every column of a table is back (after
    // its last ALTER TABLE) each is moved to its old place, the lowest first, so that the order of the
    // table's columns is what it was before anything that reads the table whole is created again.
    std::map<std::string, std::pair<int, std::vector<ComputedColumnDefinition>>> tables;
    for (int index : creationOrder_) {
        PlannedObject& object = objects_[index];
        if (object.kind != PlannedObject::Kind::Columns) continue;
        object.positions.clear();
        auto& [last, columns] = tables[object.columns.front().Table];
        last = index;
        columns.insert(columns.end(), object.columns.begin(), object.columns.end());
    }
    for (auto& [table, entry] : tables) {
        auto& [last, columns] = entry;
        std::stable_sort(columns.begin(), columns.end(),
                         [](const auto& a, const auto& b) { return a.Position < b.Position; });
        for (const ComputedColumnDefinition& column : columns) {
            if (column.Position > 0) objects_[last].positions.push_back(column);
        }
    }
}

void TQ7UsuwanieUdf::ChooseScriptTerminator() {
    std::vector<std::string_view> texts;
    for (const PlannedObject& object : objects_) {
        if (object.kind == PlannedObject::Kind::Trigger) texts.push_back(object.trigger.Source);
        if (object.kind == PlannedObject::Kind::Procedure) {
            texts.push_back(object.procedure.Source);
            for (const std::string& declaration : object.procedure.Inputs) texts.push_back(declaration);
            for (const std::string& declaration : object.procedure.Outputs) texts.push_back(declaration);
        }
    }
    terminator_ = ChooseTerminator(texts);
}

void TQ7UsuwanieUdf::WriteTexts() {
    using Kind = PlannedObject::Kind;
    for (PlannedObject& object : objects_) {
        TObiekt& texts = object.texts;
        switch (object.kind) {
        case Kind::View:
            texts.Usun = "DROP VIEW " + object.view.Name + ";";
            texts.Odtworz = DdlTextGenerator::ViewText(object.view);
            break;
        case Kind::Trigger:
            texts.Usun = "DROP TRIGGER " + object.trigger.Name + ";";
            texts.Odtworz = DdlTextGenerator::TriggerText(object.trigger, terminator_);
            break;
        case Kind::Columns: {
            const std::string& table = object.columns.front().Table;
            texts.Usun = "ALTER TABLE " + table + kCrLf + "  DROP " + object.columns.front().Column + ";";
            texts.Odtworz = DdlTextGenerator::ColumnText(object.columns.front(), false);
            for (size_t c = 1; c < object.columns.size(); ++c) {
                texts.Usun.pop_back();
                texts.Usun += std::string(",") + kCrLf + "  DROP " + object.columns[c].Column + ";";
                texts.Odtworz.pop_back();
                texts.Odtworz +=
                    std::string(",") + kCrLf + "  " + DdlTextGenerator::ColumnText(object.columns[c], true);
            }
            for (const ComputedColumnDefinition& column : object.positions) {
                texts.Odtworz += kCrLf + DdlTextGenerator::ColumnPositionText(column);
            }
            break;
        }
        case Kind::DomainCheck:
            texts.Usun = "ALTER DOMAIN " + object.domain.Domain + " DROP CONSTRAINT;";
            texts.Odtworz = DdlTextGenerator::DomainText(object.domain);
            break;
        case Kind::TableCheck:
            texts.Usun = DdlTextGenerator::TableCheckDropText(object.check);
            texts.Odtworz = DdlTextGenerator::TableCheckText(object.check);
            break;
        case Kind::Procedure:
            texts.Usun = DdlTextGenerator::ProcedureText(object.procedure, true, terminator_);
            texts.Odtworz = DdlTextGenerator::ProcedureText(object.procedure, false, terminator_);
            break;
        }
    }
    for (size_t u = 0; u < udfy_.size(); ++u) {
        for (size_t r = 0; r < slots_[u].size(); ++r) {
            const int index = slots_[u][r];
            udfy_[u].Obiekty[r] = index >= 0 ? objects_[index].texts : TObiekt{};
        }
    }
}

std::vector<TObiekt> TQ7UsuwanieUdf::IndirectObjects() const {
    std::vector<TObiekt> texts;
    for (const PlannedObject& object : objects_) {
        if (object.indirect) texts.push_back(object.texts);
    }
    return texts;
}

std::vector<std::string> TQ7UsuwanieUdf::BuildScript() const {
    // One transaction: the only COMMIT is the last entry.
    std::vector<std::string> script;
    script.push_back("/*------------------- usuwanie obiektów -------------------*/");
    for (int index : removalOrder_) {
        if (!objects_[index].texts.Usun.empty()) script.push_back(objects_[index].texts.Usun);
    }
    script.insert(script.end(), {"", ""});
    script.push_back(std::string("/*------------------- robimy tylko wrappery do niektórych funkcji,") + kCrLf +
                     "                      gdyż nie ma jak bezpiecznie przerobić" + kCrLf +
                     "                      kodu wszelkich zależnych ------------*/");
    script.push_back(ReplacementFunctionsText(terminator_));
    script.insert(script.end(), {"", ""});
    script.push_back("/*------------------- kasowanie UDF-ów --------------------*/");
    for (const TUdf& udf : udfy_) script.push_back("DROP EXTERNAL FUNCTION " + udf.Nazwa + ";");
    script.insert(script.end(), {"", ""});
    script.push_back("/*------------------- regenerowanie obiektów --------------*/");
    for (int index : creationOrder_) {
        if (objects_[index].texts.Odtworz.empty()) continue;
        script.push_back(objects_[index].texts.Odtworz);
        script.push_back("");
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
    } catch (const std::exception& error) {
        // RunScript has rolled the transaction back: the database is as it was.
        messages_.push_back(error.what());
        messages_.push_back(kMessageRolledBack);
        messages_.push_back("");
        return false;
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
        // Read committed, so that the definitions see what other attachments committed meanwhile;
        // waiting, but not for ever, for an object another attachment is using.
        FbTransaction work(database_, {"read_committed", "rec_version", "wait",
                                       "lock_timeout=" + std::to_string(LockTimeoutSeconds)});
        TQ7IBScript runner(database_.Client());
        runner.SetDatabase(&database_);
        runner.SetTransaction(&work);
        runner.SetAutoDDL(false);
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
        // An exception of any other kind leaves through here; `work` rolls back as it goes.
        runner.ExecuteScript();
        if (!stop && work.Active()) {
            // A script without a COMMIT of its own is committed as a whole.
            try {
                work.Commit();
            } catch (const FbError& error) {
                stop = Stop{error.Message(), "COMMIT", false};
            }
        }
        if (work.Active()) {
            try {
                work.Rollback();
            } catch (const FbError&) {
                // A transaction that cannot even be rolled back was never committed: the server
                // discards its work when the attachment ends.
            }
        }
    }
    if (!stop) return;
    // The server's message already breaks its lines with LF.
    const std::string message = stop->error + "\nInstrukcja: " + FirstLine(stop->statement);
    if (stop->parser) throw std::runtime_error(message);
    throw FbError(message);
}

}  // namespace marlo
