#pragma once

// The cache of laid-out texts that screen text, world text and the GUI share.
// Drops the meshes unused during the last five frames.
void SweepCachedTextMeshes();
// Drops every cached mesh.
void ClearCachedTextMeshes();
