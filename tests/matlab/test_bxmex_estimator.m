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

  optional_arguments(triangle, complete7, library);

  failures = {
    % graph file,                   B,   x,  y, truncation
    [tempname() '-missing.txt'],    100, 1,  1, 0
    triangle,                       2.5, 1,  1, 0
    triangle,                       -1,  1,  1, 0
    triangle,                       100, 2,  3, 1
  };
  for k = 1:rows(failures)
    [f, B, x, y, truncation] = failures{k, :};
    bxmex_expect_error('Bxmex:badResult', 5, {f, B, 3, x, y, truncation, 1, 0});
  end
  [value, ~, ~, ~, ~] = Bxmex(triangle, 100, 3, 1, 1, 0, 1, 0);
  assert(value == 3, 'a call after the failures');
  printf('estimator library tests passed\n');
end

function optional_arguments(triangle, complete7, library)
  % Every method answers T(triangle; 2, 3) = 4 + 2 + 3 = 9: the samplers
  % keep the whole tree, the exact sweep makes no runs.
  methods = {
    % method,   runs, stopped by
    'uniform',  3,    'runs'
    'guided',   3,    'runs'
    'exact',    0,    'none'
    'auto',     0,    'none'
  };
  for k = 1:rows(methods)
    [method, expectedRuns, expectedStop] = methods{k, :};
    [value, relError, table, ~, ~, ess, runs, stoppedBy, interval] = ...
        Bxmex(triangle, 100, 3, 2, 3, 0, 1, 0, method, 1);
    assert(abs(double(value) - 9) <= 1e-5, '%s: value %g', method, value);
    assert(relError == 0 && isequal(size(table), [4 4]), method);
    assert(runs, expectedRuns);
    assert(stoppedBy, expectedStop);
    assert(numel(interval) == 2 && abs(interval - 9) <= 1e-9, '%s: interval', method);
    assert(isnan(ess) == (runs == 0), '%s: effective sample size %g', method, ess);
    assert(!bxmex_is_mapped(library), '%s: library still loaded', method);
  end

  % The triangle as an edge list: read so with the format argument, as
  % the original format (no edges, T = 1) without it.
  edgeList = [tempname() '.tsv'];
  file = fopen(edgeList, 'w');
  fprintf(file, '# a triangle\na\tb\t1\nb\tc\t1\nc\ta\t1\n');
  fclose(file);
  cleanupEdgeList = onCleanup(@() delete(edgeList));
  [value, ~, table, ~, ~] = Bxmex(edgeList, 100, 3, 2, 3, 0, 1, 0, [], [], [], [], 'edgelist');
  assert(abs(double(value) - 9) <= 1e-5 && isequal(size(table), [4 4]), 'edge list: value %g', value);
  [value, ~, ~, ~, ~] = Bxmex(edgeList, 100, 3, 2, 3, 0, 1, 0);
  assert(double(value) == 1, 'edge list in the original format: value %g', value);
  bxmex_expect_error('Bxmex:badResult', 5, {triangle, 100, 3, 2, 3, 0, 1, 0, [], [], [], [], 'mtx'});

  % A named quantity sets the point itself: the triangle's 3-colourings,
  % 3 T(-2, 0) = 6, in the tenth result beside T's value; without one its
  % figures are NaN.
  [value, ~, ~, ~, ~, ~, ~, ~, ~, quantity] = ...
      Bxmex(triangle, 100, 3, -1, -1, 0, 1, 0, [], 1, [], [], [], 'chromatic=3');
  assert(double(value) == 2, 'chromatic: T(-2, 0) = %g', value);
  % [value, log10, RE, lower, upper, lnZ, lnZPerVertex, lnZError, lnZPerVertexError]
  assert(isequal(size(quantity), [1 9]), 'the quantity''s figures are one row of nine');
  assert(quantity(1) == 6 && quantity(2) == log10(6) && quantity(3) == 0, 'chromatic: %g', quantity(1));
  assert(isequal(quantity(4:5), [6 6]) && all(isnan(quantity(6:9))), 'chromatic: interval and ln Z');
  [~, ~, ~, ~, ~, ~, ~, ~, ~, quantity] = Bxmex(triangle, 100, 3, 2, 3, 0, 1, 0);
  assert(all(isnan(quantity)), 'no quantity asked, yet a value');
  bxmex_expect_error('Bxmex:badResult', 5, {triangle, 100, 3, 1, 1, 0, 1, 0, [], [], [], [], [], 'chromatic=3'});

  % T(K7; 2, 3) from few children: random, but the same for the same seed
  % (the time aside).
  for method = {'uniform', 'guided'}
    outcome = @(seed) nthargout([1 2 3 5 6 7], 7, @Bxmex, complete7, 2, 50, 2, 3, 0, 1, 0, method{1}, seed);
    first = outcome(17);
    assert(isequaln(first, outcome(17)), '%s: seed 17 repeated', method{1});
    other = outcome(18);
    assert(!isequal(first{1}, other{1}), '%s: seeds 17 and 18 agree', method{1});
  end

  % A target RE ends the runs as soon as it is met; a budget of seconds
  % ends runs that would take hours.
  [exact, ~, ~, ~, ~] = Bxmex(complete7, 5, 1, 2, 3, 0, 1, 0, 'exact');
  [value, relError, ~, ~, ~, ess, runs, stoppedBy, interval] = ...
      Bxmex(complete7, 5, 1e6, 2, 3, 0, 1, 0, 'uniform', 3, 0.05);
  assert(stoppedBy, 'target');
  assert(relError <= 0.05 && ess >= 100 && runs < 1e6, 'target: RE %g, ESS %g, %d runs', relError, ess, runs);
  assert(abs(double(value - exact)) <= 5 * double(relError * value), 'target: %g, exactly %g', value, exact);
  assert(interval(1) < value && value < interval(2), 'target: interval');
  [~, ~, ~, ~, ~, ~, runs, stoppedBy] = Bxmex(complete7, 1000, 2^31 - 1, 2, 3, 0, 1, 0, [], [], [], 0.3);
  assert(stoppedBy, 'time');
  assert(runs > 0, 'time: no runs');

  % Values the library refuses: one printed line, an error, nothing loaded.
  refused = {
    % optional arguments,      error
    {'fast'},                  'Bxmex:badResult'
    {[], [], NaN},             'Bxmex:badResult'
    {[], [], 0},               'Bxmex:badResult'
    {[], [], [], -1},          'Bxmex:badResult'
    {[], -1},                  'Bxmex:badArgument'
    {2},                       'Bxmex:badArgument'
  };
  for k = 1:rows(refused)
    [options, id] = refused{k, :};
    bxmex_expect_error(id, 5, [{triangle, 100, 3, 1, 1, 0, 1, 0}, options]);
    assert(!bxmex_is_mapped(library), 'library loaded after refusal %d', k);
  end
end
