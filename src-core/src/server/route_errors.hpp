// The error mappings shared by the artifact and media routes: whatever went wrong underneath, the person sees one
// fixed sentence. The original error is dropped without being logged (it may name paths).
#pragma once

#include <optional>
#include <utility>

#include "foundation/result.hpp"

namespace zolk::server {

// artifact_unavailable (409): "No se pudo abrir este entregable de forma segura. El enlace original se conserva en
// el chat."
[[nodiscard]] CoreError artifact_unavailable();
// artifact_link (409): "Esta visualización es un enlace o tiene otro nombre fuera de la carpeta, así que no se
// abre por seguridad."
[[nodiscard]] CoreError artifact_link();
// media_failed (409, the generic sentence).
[[nodiscard]] CoreError media_failed();

// The read's value, or artifact_unavailable in place of its error.
template <class T>
[[nodiscard]] Result<T> map_artifact_unavailable(Result<T> read)
{
    if (!read)
        return std::unexpected(artifact_unavailable());
    return read;
}

// artifact_link when a link or other-name finding is present; its texts are dropped.
template <class Finding>
[[nodiscard]] Result<void> refuse_artifact_link(std::optional<Finding> const& finding)
{
    if (finding)
        return std::unexpected(artifact_link());
    return {};
}

// The read's value, or media_failed in place of its error.
template <class T>
[[nodiscard]] Result<T> map_media_failed(Result<T> read)
{
    if (!read)
        return std::unexpected(media_failed());
    return read;
}

}  // namespace zolk::server
