#pragma once

class VideoTexture;

// A movie texture made in code from a growing data source (a download);
// null while there is no video texture class.
VideoTexture* CreateVideoTextureFromSource(void* dataSource);
