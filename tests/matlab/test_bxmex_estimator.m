function test_bxmex_estimator(buildDir)
  % The gateway with the estimator library beside it, on the triangle,
  % whose Tutte polynomial is x^2 + x + y. A budget above the number of
  % states keeps the whole tree, so every estimate is exact.
  addpath(buildDir);
  library = fullfile(buildDir, 'libBrelox.so');
  triangle = [tempname() '.txt'];
  file = fopen(triangle, 'w');
  fprintf(file, 'c triangle\ne 0 1\ne 1 2\ne 2 0\n');
  fclose(file);
  cleanup = onCleanup(@() delete(triangle));

  coefficients = zeros(4, 'single');
  coefficients(3, 1) = 1;   % x^2
  coefficients(2, 1) = 1;   % x
  coefficients(1, 2) = 1;   % y
  for mcore = [0 1 1]
    [value, relError, table, time, maxError] = Bxmex(triangle, 100, 3, 1, 1, 0, 1, mcore);
    assert(isequal(table, coefficients), 'coefficient table with mcore %d', mcore);
    assert([value, relError, maxError], single([3 0 0]));
    assert(class(time), 'single');
    assert(time >= 0);
    assert(!bxmex_is_mapped(library), 'estimator library still loaded after a call');
  end

  [value, relError, table, ~, ~] = Bxmex(triangle, 100, 3, -1, -1, 0, 1, 0);
  assert(isnan(value) && isnan(relError), 'no point given, yet a point value');
  assert(isequal(table, coefficients));

  [value, relError, table, time, maxError] = Bxmex(triangle, 100, 3, 0, 1, 1, 2, 0);
  assert([value, relError, maxError], single([1 0 0]));
  assert(isequal(table, single(1)), 'truncated table');

  % Levels wide enough to be built on several cores: the threading
  % library's workers must be gone before it is unloaded with the library.
  complete7 = [tempname() '-k7.txt'];
  [i, j] = find(triu(ones(7), 1));
  file = fopen(complete7, 'w');
  fprintf(file, 'e %d %d\n', [i - 1, j - 1]');
  fclose(file);
  cleanupComplete7 = onCleanup(@() delete(complete7));
  threads = numel(dir('/proc/self/task'));
  for call = 1:2
    [value, ~, ~, ~, ~] = Bxmex(complete7, 200, 2, 1, 1, 0, 1, 1);
    assert(isfinite(value) && value > 0, 'multi-core estimate %g', value);
    assert(numel(dir('/proc/self/task')) == threads, 'worker threads outlived call %d', call);
  end

  failures = {
    % graph file,                   B,   x,  y, trancation
    [tempname() '-missing.txt'],    100, 1,  1, 0
    triangle,                       2.5, 1,  1, 0
    triangle,                       -1,  1,  1, 0
    triangle,                       100, 2,  3, 1
  };
  for k = 1:rows(failures)
    [f, B, x, y, trancation] = failures{k, :};
    bxmex_expect_error('Bxmex:badResult', 5, {f, B, 3, x, y, trancation, 1, 0});
  end
  [value, ~, ~, ~, ~] = Bxmex(triangle, 100, 3, 1, 1, 0, 1, 0);
  assert(value == 3, 'a call after the failures');
  printf('estimator library tests passed\n');
end
