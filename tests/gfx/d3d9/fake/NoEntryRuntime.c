/* A library under the Direct3D 9 runtime's name that lacks its entry point. */
__attribute__((visibility("default"))) int FakeD3D9NotTheEntry(void)
{
    return 0;
}
