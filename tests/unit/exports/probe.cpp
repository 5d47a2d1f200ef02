// A program that calls none of the exported functions: the export list alone must keep them.
int main() {
    return 0;
}
