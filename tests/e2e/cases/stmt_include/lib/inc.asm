cpuid

[eax]
rdtsc