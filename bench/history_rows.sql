-- A long history for the benchmarks: @rows finished downloads, one every five minutes from
-- September 2020 on (older than any download a benchmark starts), one in 25 failed. One
-- statement, so that the core's benchmark can prepare it and bind @rows, and the sqlite3 shell
-- can read it after ".parameter set @rows N".
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < @rows)
INSERT INTO downloads (id, name, duration, thumbnail, url, extractor, path, file_name, size, status, created_at,
                       updated_at, error_code, error_message, selection, template, trim_range, subtitles)
SELECT printf('%08x-%04x-4%03x-8%03x-%012x', i * 2654435761 % 4294967296, i % 65536, i % 4096, (i * 7) % 4096, i),
       'Video number ' || i,
       NULL,
       NULL,
       'https://media.example.test/watch?v=' || i,
       NULL,
       '/home/user/Downloads/Marqen',
       CASE WHEN i % 25 = 0 THEN NULL ELSE 'Video number ' || i || ' [' || i || '].mp4' END,
       CASE WHEN i % 25 = 0 THEN NULL ELSE 1000000 + (i * 7919) % 500000000 END,
       CASE WHEN i % 25 = 0 THEN 2 ELSE 1 END,
       strftime('%Y-%m-%dT%H:%M:%S+00:00', 1600000000 + i * 300, 'unixepoch'),
       strftime('%Y-%m-%dT%H:%M:%S+00:00', 1600000000 + i * 300 + 40, 'unixepoch'),
       CASE WHEN i % 25 = 0 THEN 'NETWORK' END,
       CASE WHEN i % 25 = 0 THEN 'Unable to download webpage: timed out' END,
       CASE WHEN i % 3 = 0 THEN 'bestaudio' ELSE 'best' END,
       '%(title).180B [%(id)s].%(ext)s',
       NULL,
       0
FROM n;
