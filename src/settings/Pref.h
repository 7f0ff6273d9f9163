#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

// The application's settings: text values under text keys, kept in the encrypted file
// "TrelVix Downloader.pref" in the user's Preferences folder and cached in memory. One store
// per process, opened by Init at start-up before any read or write. Nothing here ever shows or
// reports an error (see PrefStore).
namespace Pref {
// Opens the settings file (creating it, and its folder, on first use) and loads it.
void Init();
// The stored text, or no value. Reads the cache only; no value before Init.
std::optional<QString> Value(const QString& key);
// Stores the text under the key: in the file, and in the cache once the file has accepted it.
// A refused write, or a write while the store has no file, stores nothing and says nothing.
void SetValue(const QString& key, const QString& text);
// Stores the pairs in turn as one save: it waits only a few seconds in all for another
// program's lock on the file, and the pairs not written by then are not written.
void SetValues(const QList<std::pair<QString, QString>>& pairs);
// Loads the table into the cache; part of Init.
void ReadTable();

// FOR TESTS ONLY: drops the store (closing its connection), so that the next Init opens the
// settings file anew, as a new process would.
void ResetForTesting();
} // namespace Pref
