/*
 * Checks that ReplaceNamedParams turns each :name into a ? marker and collects the names in order.
 * Text inside string literals, double-quoted identifiers, q'{...}' literals and both kinds of
 * comment is copied unchanged.
 */
#include "server/sql_params.h"

#include <gtest/gtest.h>

namespace marlo {
namespace {

TEST(SqlParamsTest, NamedParametersBecomeMarkersOutsideLiteralsAndComments) {
    struct Case {
        const char* sql;
        const char* expected;
        std::vector<std::string> names;
    };
    // A name repeats as often as it occurs (x, y, x), and an existing ? is kept with an empty
    // name. A colon followed by a space or digit starts no parameter, and a name may directly
    // follow a letter, so a:b becomes a?.
    const Case cases[] = {
        {"select * from t where a = :a and b=:B_2", "select * from t where a = ? and b=?", {"a", "B_2"}},
        {"insert into t values (:x, :y, :x)", "insert into t values (?, ?, ?)", {"x", "y", "x"}},
        {"select ':no', 'it''s :no' from t where c = :yes", "select ':no', 'it''s :no' from t where c = ?", {"yes"}},
        {"select \"A:no\" from t where c=:yes", "select \"A:no\" from t where c=?", {"yes"}},
        {"select 1 -- :no\nfrom t where c=:yes", "select 1 -- :no\nfrom t where c=?", {"yes"}},
        {"select /* :no\n :no */ 1 from t where c=:yes", "select /* :no\n :no */ 1 from t where c=?", {"yes"}},
        {"select q'{it's :no}' from t where c=:yes", "select q'{it's :no}' from t where c=?", {"yes"}},
        {"select ? from t where c = :n and d = ?", "select ? from t where c = ? and d = ?", {"", "n", ""}},
        {"select a:b from t", "select a? from t", {"b"}},
        {"select x from t where c = : 1 or c = :1", "select x from t where c = : 1 or c = :1", {}},
        {"select 'Kraków' from t where c = :miasto", "select 'Kraków' from t where c = ?", {"miasto"}},
        // Unclosed constructs end the text; nothing after them is touched.
        {"select 'open :no", "select 'open :no", {}},
        {"select 1 /* open :no", "select 1 /* open :no", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // Both the rewritten text and the name list must match, so right names at wrong positions
        // still fail.
        const PositionalSql result = ReplaceNamedParams(c.sql);
        EXPECT_EQ(result.sql, c.expected);
        EXPECT_EQ(result.names, c.names);
    }
}

}  // namespace
}  // namespace marlo
