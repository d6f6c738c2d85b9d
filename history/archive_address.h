#pragma once

#include <QSqlDatabase>

#include <optional>
#include <string>

namespace History {

// Where the shared archive lives, as written after --archive or
// KOV-ARCHIVE: "postgresql://USER@HOST:PORT/DB" or "sqlite:PATH". A password
// never appears here: libpq takes it from PGPASSWORD or ~/.pgpass. An error
// never quotes what may hold one, however the text is written.
struct ArchiveAddress {
    enum class Kind {
        Postgres,
        Sqlite
    };

    Kind kind = Kind::Postgres;
    std::string user;
    std::string host;
    int port = 5432;
    std::string database; // the database's name, or the SQLite file's path

    // Empty with `error` set when the text names no archive.
    static std::optional<ArchiveAddress> parse(const std::string& text, std::string& error);

    // For logs and the operator: "archive kov@db1:5432/kov".
    std::string label() const;

    // The text as a message may quote it: what stands before the last '@'
    // past the user name, a port that is not a number and a ?query are
    // shown as "***" ("postgresql://kov:***@db1/kov").
    static std::string shown(const std::string& text);

    // A new connection named `connection` (unique in the process), not yet
    // opened. A connection attempt gives up after `connectSeconds`.
    QSqlDatabase addDatabase(const QString& connection, int connectSeconds = 5) const;
};

} // namespace History
