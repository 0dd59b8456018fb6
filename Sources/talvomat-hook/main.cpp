// Entry of talvomat-hook; the modes live in the TalvomatHook library.
int main() { return 0; }
