// Process entry of both deliverables (written by the front-end layer).
int main() { return 1; }
