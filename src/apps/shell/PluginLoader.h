#pragma once

#include <QLibrary>
#include <QString>

// The screen's plug-in library: loaded on first use and kept loaded for the life of the process (the
// screen's code lives in it). Resolves the undecorated entry IniProc and the exported data.
class PluginLoader
{
public:
    explicit PluginLoader(QString path);

    const QString &path() const { return m_path; }
    bool isLoaded() const { return m_iniProc != nullptr; }

    // Loads the library when not yet loaded, then calls IniProc. Raises Exception with a message for
    // the user when the library or its entry is missing; lets a failure of IniProc through unchanged.
    void callIniProc();

    // The exported data; false before the library is loaded.
    bool boIdCriado() const;
    bool frmRedfAssigned() const;

private:
    void load();

    QString m_path;
    QLibrary m_library;
    void (*m_iniProc)() = nullptr;
    const bool *m_boIdCriado = nullptr;
    void *const *m_frmRedf = nullptr;
};
