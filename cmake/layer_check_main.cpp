// The program of a module's link check (cmake/modules.cmake): it calls nothing, but is linked
// with every object of the module, so each reference the module makes must be met by the
// modules it declares.
int main() { return 0; }
