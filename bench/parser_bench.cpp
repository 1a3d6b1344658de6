// Speed of the script parser alone, on generated scripts of a given size.
//
//   parser_bench [--shape=1|2|3] [MB ...]          (default: all three shapes; 10 20 100)
//
// For every size it cuts three shapes of script: many small statements, one procedure body written
// with ";" as the terminator over many entries, and the same body as a single entry between SET TERM
// lines. Each run is one parse in a fresh child process, timed in processor time (user and system);
// it prints the best of five runs in MB/s, and the time ratio of each size to the first.

#include "convert/script_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

using marlo::TQ7IBParseKind;

constexpr size_t kMB = 1000 * 1000;
constexpr int kRuns = 5;

size_t ScriptBytes(const std::vector<std::string>& script) {
    size_t bytes = 0;
    for (const std::string& entry : script) bytes += entry.size() + 2;
    return bytes;
}

// Inserts, with now and then a definition, a comment or a commit.
std::vector<std::string> SmallStatements(size_t bytes) {
    std::vector<std::string> script;
    size_t total = 0;
    for (size_t i = 0; total < bytes; ++i) {
        std::string entry;
        switch (i % 50) {
        case 0: entry = "/* batch " + std::to_string(i) + " */"; break;
        case 1: entry = "-- don't stop; at " + std::to_string(i); break;
        case 2: entry = "CREATE TABLE T" + std::to_string(i) + " (ID INTEGER NOT NULL, NAZWA VARCHAR(40));"; break;
        case 3: entry = "COMMIT;"; break;
        default:
            entry = "INSERT INTO KLIENCI (ID, NAZWA, MIASTO) VALUES (" + std::to_string(i) +
                    ", 'Firma \"" + std::to_string(i) + "\"; sp. z o.o.', 'Łódź');";
        }
        total += entry.size() + 2;
        script.push_back(std::move(entry));
    }
    return script;
}

// One procedure whose body fills the script, written with ";" inside and "END;" at its end.
std::vector<std::string> ProcedureLines(size_t bytes) {
    std::vector<std::string> script{"CREATE PROCEDURE DUZA (A INTEGER) RETURNS (B VARCHAR(100))", "AS",
                                    "DECLARE VARIABLE I INTEGER;", "BEGIN"};
    size_t total = ScriptBytes(script);
    for (size_t i = 0; total < bytes; ++i) {
        std::string line;
        switch (i % 4) {
        case 0: line = "  I = :A + " + std::to_string(i) + "; /* krok; " + std::to_string(i) + " */"; break;
        case 1: line = "  B = 'wiersz ''" + std::to_string(i) + "''; dalej';  -- it's fine"; break;
        case 2: line = "  IF (I > 10) THEN SELECT MAX(ID) FROM KLIENCI WHERE NAZWA = :B INTO :I;"; break;
        default: line = "  SUSPEND;"; break;
        }
        total += line.size() + 2;
        script.push_back(std::move(line));
    }
    script.push_back("END;");
    script.push_back("COMMIT;");
    return script;
}

// The same body as the conversion writes it: one entry with CR LF inside, between SET TERM lines.
std::vector<std::string> ProcedureOneEntry(size_t bytes) {
    std::vector<std::string> lines = ProcedureLines(bytes);
    std::string body;
    body.reserve(bytes + 64);
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
        body += lines[i];
        body += "\r\n";
    }
    body += "END^";
    return {"SET TERM ^ ;", body, "SET TERM ; ^"};
}

// Processor time of this process (user and system), so that other work on the machine counts less.
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Result {
    double seconds = 0;
    size_t bytes = 0;
    size_t statements = 0;
};

// One parse of a freshly made script, in a child process: every measurement then starts from the
// same empty heap, whatever size came before (the allocator reuses freed blocks below a threshold
// that moves as blocks are freed, which would favour the smaller sizes).
Result MeasureOnce(std::vector<std::string> (*make)(size_t), size_t bytes) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child == 0) {
        close(fds[0]);
        std::vector<std::string> script = make(bytes);
        Result r;
        r.bytes = ScriptBytes(script);
        marlo::TQ7IBSQLParser parser;
        size_t errors = 0;
        parser.OnParse = [&](marlo::ScriptEventSender&, TQ7IBParseKind, const std::string&) { ++r.statements; };
        parser.OnError = [&](marlo::ScriptEventSender&, const std::string&, const std::string&, int32_t) { ++errors; };
        parser.SetScript(std::move(script));
        const double start = CpuSeconds();
        parser.Parse();
        r.seconds = CpuSeconds() - start;
        if (errors != 0) r.seconds = -1;
        const bool written = write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    Result r;
    const bool read = ::read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read || r.seconds < 0) {
        std::fprintf(stderr, "measurement failed (parse errors or child died)\n");
        std::exit(1);
    }
    return r;
}

Result Measure(std::vector<std::string> (*make)(size_t), size_t bytes) {
    Result best;
    for (int run = 0; run < kRuns; ++run) {
        const Result r = MeasureOnce(make, bytes);
        if (run == 0 || r.seconds < best.seconds) best = r;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<size_t> sizes;
    int onlyShape = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--shape=", 0) == 0) {
            onlyShape = std::atoi(arg.c_str() + 8);
        } else {
            sizes.push_back(static_cast<size_t>(std::atof(argv[i]) * kMB));
        }
    }
    if (sizes.empty()) sizes = {10 * kMB, 20 * kMB, 100 * kMB};

    struct Shape {
        const char* name;
        std::vector<std::string> (*make)(size_t);
    };
    const Shape shapes[] = {{"small statements", SmallStatements},
                            {"procedure, body over entries", ProcedureLines},
                            {"procedure, body in one entry", ProcedureOneEntry}};

    std::printf("%-30s %10s %12s %10s %10s %14s\n", "shape", "MB", "statements", "seconds", "MB/s",
                "time/first");
    for (int shapeNumber = 1; shapeNumber <= 3; ++shapeNumber) {
        if (onlyShape != 0 && shapeNumber != onlyShape) continue;
        const Shape& shape = shapes[shapeNumber - 1];
        double firstSeconds = 0;
        double firstBytes = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const Result r = Measure(shape.make, sizes[i]);
            if (i == 0) {
                firstSeconds = r.seconds;
                firstBytes = static_cast<double>(r.bytes);
            }
            std::printf("%-30s %10.1f %12zu %10.3f %10.1f %7.2f (x%.1f)\n", shape.name,
                        static_cast<double>(r.bytes) / kMB, r.statements, r.seconds,
                        static_cast<double>(r.bytes) / kMB / r.seconds, r.seconds / firstSeconds,
                        static_cast<double>(r.bytes) / firstBytes);
        }
    }
    return 0;
}
