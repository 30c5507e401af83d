// Placeholder until the writer's flat functions are available: the seeds come from the
// reader's fixtures alone.
int main() { return 0; }
