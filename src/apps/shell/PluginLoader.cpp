/*
 * Opens the screen's plug-in library when its entry is first called, keeps the addresses found in
 * it, and reads the library's own variables through them whenever asked.
 */
#include "PluginLoader.h"

#include "Exception.h"

#include <QFileInfo>

#include <cstdio>
#include <utility>

PluginLoader::PluginLoader(QString path) : m_path(std::move(path)) {}

void PluginLoader::load()
{
    if (!QFileInfo::exists(m_path))
        throw Exception(QStringLiteral("Módulo da tela não encontrado: %1").arg(m_path));
    m_library.setFileName(m_path);
    if (!m_library.load()) {
        std::fprintf(stderr, "redf-shell: cannot load %s: %s\n", qPrintable(m_path),
                     qPrintable(m_library.errorString()));
        throw Exception(QStringLiteral("Não foi possível carregar o módulo da tela %1.").arg(m_path));
    }
    void (*entry)() = m_library.resolve("IniProc");
    if (!entry)
        throw Exception(QStringLiteral("O módulo %1 não exporta a entrada IniProc.").arg(m_path));
    m_boIdCriado = reinterpret_cast<const bool *>(m_library.resolve("boIdCriado"));
    m_frmRedf = reinterpret_cast<void *const *>(m_library.resolve("frmRedf"));
    // Set last, since this pointer marks the library as loaded: a throw on the way here leaves it
    // null, and the next callIniProc() tries the whole load again.
    m_iniProc = entry;
}

void PluginLoader::callIniProc()
{
    if (!m_iniProc)
        load();
    m_iniProc();
}

bool PluginLoader::boIdCriado() const
{
    return m_boIdCriado && *m_boIdCriado;
}

bool PluginLoader::frmRedfAssigned() const
{
    return m_frmRedf && *m_frmRedf;
}
